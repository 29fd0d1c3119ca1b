/*
 * Maps each Outcome and each RecoveryEnd value to a fixed, static English name for logs and the
 * headless driver; the two functions keep no state, so any thread may call them.
 */
#include "scan/outcome.h"

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kWorkFileNotCreated:
      return "work file not created";
    case Outcome::kWorkFileNotWritten:
      return "work file not written";
    case Outcome::kDestinationFull:
      return "destination full";
    case Outcome::kNoDestination:
      return "no destination";
    case Outcome::kDestinationMissing:
      return "destination missing";
    case Outcome::kDestinationTooLong:
      return "destination path too long";
    case Outcome::kDestinationOnSource:
      return "destination on the source";
    case Outcome::kDestinationNotWritable:
      return "destination not writable";
    case Outcome::kDestinationNotProven:
      return "destination not proven off the source";
  }
  // The switch has no default, so only a value outside the listed enumerators, such as an integer
  // cast to Outcome, reaches this line.
  return "unknown outcome";
}

const char* RecoveryEndName(RecoveryEnd end) {
  switch (end) {
    case RecoveryEnd::kWhole:
      return "whole";
    case RecoveryEnd::kMovedOn:
      return "whole, moved on to a new destination";
    case RecoveryEnd::kInPart:
      return "in part";
    case RecoveryEnd::kFailed:
      return "failed";
    case RecoveryEnd::kCancelled:
      return "cancelled";
  }
  // As with OutcomeName, a value outside the enumerators ends here instead of returning null.
  return "unknown end";
}
