// What a scan or a recovery tells the user when it cannot go on as asked,
// named for what happened, and how a recovery ended. The windows map each
// to the box that says it (its text and its picture); nothing below them
// knows a string id.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Outcome : uint32_t {
  // The scan could not make its work folder, or a temporary file in it.
  kWorkFileNotCreated,
  // The scan could not write a temporary file (its disk is full).
  kWorkFileNotWritten,
  // A recovered file did not fit the destination.
  kDestinationFull,
  // No destination folder was chosen: the user is to choose one.
  kNoDestination,
  // The destination is not an existing folder (removed, never made, a file).
  kDestinationMissing,
  // The destination's path is longer than the program can hold.
  kDestinationTooLong,
  // The destination lies on the source being recovered.
  kDestinationOnSource,
  // Nothing can be created in the destination.
  kDestinationNotWritable,
  // The system cannot show that the destination lies off the source.
  kDestinationNotProven,
};

// A short name of the outcome, for logs and the headless scan driver.
const char* OutcomeName(Outcome outcome);

// How a recovery ended: one value, decided once when it ends, from what is
// in the destination then.
enum class RecoveryEnd : uint32_t {
  // Every ticked file is in the destination, whole.
  kWhole,
  // Every ticked file is in place, whole, but the destination filled up on
  // the way and the recovery went on in a new one: the files lie in more
  // than one folder.
  kMovedOn,
  // Every ticked file had its turn, and not all of them came back whole:
  // some only in part (damaged, or cut where the card could not be read),
  // or not at all (the source could not give them back).
  kInPart,
  // The recovery ended before every file had its turn: the destination
  // could take no more (full with no other folder taken, gone, read-only),
  // or none could be used at all.
  kFailed,
  // The user stopped it.
  kCancelled,
};

// A short name of the end, for logs and the headless scan driver.
const char* RecoveryEndName(RecoveryEnd end);

// What a recovery did with the files it was asked for: each ticked file is
// in exactly one of the three kinds, counted by what is in the destination
// when the recovery ends (a file written and then removed with its folder
// counts as not written).
struct RecoveryReport {
  RecoveryEnd end = RecoveryEnd::kFailed;
  uint32_t ticked = 0;  // the ticked files it was asked for
  uint32_t whole = 0;   // in the destination, whole
  // In the destination as far as they go, named in the error file: files
  // their own checks rejected (damaged, or cut short before they were lost)
  // and files the scan cut where the source could not be read.
  uint32_t in_part = 0;
  uint32_t not_written = 0;  // not in the destination (also those never tried)
  // The error file that names every file not written whole (UTF-8), empty
  // when none was written.
  std::string error_file;
  // Number of the last output folder written into: <destination>/
  // TorvaRecoveryDir.<n>; 0 when none was made.
  int output_number = 0;
  // Every numbered output folder made, in order: more than one when a full
  // destination made the recovery go on in a new one.
  std::vector<std::string> output_folders;
};
