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
    case Outcome::kDestinationOnSource:
      return "destination on the source";
    case Outcome::kDestinationNotWritable:
      return "destination not writable";
    case Outcome::kDestinationNotProven:
      return "destination not proven off the source";
  }
  return "unknown outcome";
}
