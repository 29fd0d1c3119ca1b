// What a scan or a recovery tells the user when it cannot go on as asked,
// named for what happened. The windows map each outcome to the box that
// says it (its text and its picture); nothing below them knows a string id.
//
// Threads: any.
#pragma once

#include <cstdint>

enum class Outcome : uint32_t {
  // The scan could not make its work folder, or a temporary file in it.
  kWorkFileNotCreated,
  // The scan could not write a temporary file (its disk is full).
  kWorkFileNotWritten,
  // A recovered file did not fit the destination.
  kDestinationFull,
  // There is no usable destination folder: the user is to choose one.
  kNoDestination,
  // The destination lies on the source being recovered.
  kDestinationOnSource,
  // Nothing can be created in the destination.
  kDestinationNotWritable,
  // The system cannot show that the destination lies off the source.
  kDestinationNotProven,
};

// A short name of the outcome, for logs and the headless scan driver.
const char* OutcomeName(Outcome outcome);
