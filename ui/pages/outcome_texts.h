// The boxes that tell the user what a scan or a recovery could not do: the
// box of each outcome the layers below name, and the texts filled in with
// the figures the scan context and the worker hand over (counts and bytes,
// never texts), in the current language.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string>

#include "scan/outcome.h"
#include "scan/scan_host.h"

class CvokBaseDuilibWnd;

// The information box that tells an outcome: its text, and whether it shows
// the success picture (a hint) or the failure one. Every outcome is
// something that could not be done, so each shows the failure picture.
struct OutcomeBox {
  uint32_t text_id;
  bool success;
};
OutcomeBox OutcomeBoxOf(Outcome outcome);
// Shows it over owner and returns when the user has closed it.
void ShowOutcomeBox(CvokBaseDuilibWnd* owner, Outcome outcome);

// After a scan that met unreadable areas: how many files it found, how many
// bytes of the scanned range could not be read and how large that range is.
std::wstring UnreadableAreasText(int found, uint64_t unreadable_bytes, uint64_t scanned_bytes);
// After a scan that lost its source (it vanished, or answered nothing) once
// it had found files: what it found, how far it came (scanned of total
// bytes) and how much of that could not be read.
std::wstring LostSourceText(int found, uint64_t scanned_bytes, uint64_t total_bytes, uint64_t unreadable_bytes);

// After a recovery that did not bring back every ticked file whole: how
// many came back whole, in part and not at all; the error file that names
// the files not whole is named by its folder and its own name
// ("TorvaRecoveryDir.1\error.txt"): the whole path may not fit.
std::wstring RecoveryResultText(const RecoveryReport& report);

// The box that tells how a recovery ended (its RecoveryEnd): shown is
// false when nothing is to be said (the user cancelled it; or it refused
// its destination before it wrote anything, and said why then).
struct RecoveryEndBox {
  bool shown;
  bool success;
  std::wstring text;
};
RecoveryEndBox RecoveryEndBoxOf(const RecoveryReport& report);

// After a scan the user stopped: how far it came (scanned of total bytes),
// what it found, and how much of what it scanned could not be read.
std::wstring StoppedScanText(int found, uint64_t scanned_bytes, uint64_t total_bytes, uint64_t unreadable_bytes);
