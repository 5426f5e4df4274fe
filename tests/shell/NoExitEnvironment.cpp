#include <gtest/gtest.h>

#include "base/ProgramEnd.h"

namespace {
// Closing a main window in a test must never end the test program silently with success.
class NoExitEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        SetEndProgramFunction([] { ADD_FAILURE() << "the program was ended by a test"; });
    }
};
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new NoExitEnvironment);
}  // namespace
