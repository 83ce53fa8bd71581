#pragma once
// The session testbed: session tests derive their fixtures from SessionTestbed, which gives
// them the controller's simulated surroundings of SessionEnvironment.
#include "KivVeskVoice/Session/tests/SessionEnvironment.h"

#include <gtest/gtest.h>

namespace kiv::testbed {

class SessionTestbed : public ::testing::Test, public SessionEnvironment {};

}  // namespace kiv::testbed
