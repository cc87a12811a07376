#include "Harness/TestSupport.h"
#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kesto::fnd;
using PolicyScope = kesto::test::ContractPolicyScope;

TEST(Log, LinesReachCapturesWithTheirLevel) {
  LogCapture capture;
  logError("*** grid delegate does not conform to TileCollectionViewGridLayoutDelegate!");
  logFormat(LogFlag::Info, "%s/%li", "folder", 42L);
  logDebug("detail");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].flag, LogFlag::Error);
  EXPECT_EQ(lines[0].message, "*** grid delegate does not conform to TileCollectionViewGridLayoutDelegate!");
  EXPECT_EQ(lines[1].message, "folder/42");
  EXPECT_EQ(lines[1].flag, LogFlag::Info);
  EXPECT_TRUE(capture.contains("TileCollectionViewGridLayoutDelegate"));
  capture.clear();
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Log, LevelFiltersLessSevereLines) {
  LogCapture capture;
  setLogLevel(LogFlag::Warning);
  logInfo("hidden");
  logWarning("shown");
  logError("shown too");
  setLogLevel(LogFlag::Verbose);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"shown", "shown too"}));
}

TEST(Log, LongFormattedLinesAreKeptWhole) {
  LogCapture capture;
  std::string big(5000, 'x');
  logFormat(LogFlag::Info, "<%s>", big.c_str());
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].size(), 5002u);
}

// Logs are attached to reports: an address in a line keeps its user and loses its password,
// wherever in the line and however many addresses it holds; nothing else changes.
TEST(Log, AddressesInALineLoseTheirPasswordsAndKeepTheirUsers) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://alice:secret@host.example/p", "https://alice@host.example/p"},
      {"Bookmark added - ftp://u:p%40ss@h.example", "Bookmark added - ftp://u@h.example"},
      {"https://a:b@c@host.example/x?y#z", "https://a@host.example/x?y#z"},
      {"https://alice:@h.example/", "https://alice@h.example/"},
      {"http://u:pw@[::1]:8080/x", "http://u@[::1]:8080/x"},
      {"one http://a:1@h1.example and\thttps://b:2@h2.example/ end",
       "one http://a@h1.example and\thttps://b@h2.example/ end"},
      {"https://alice@host.example/p", "https://alice@host.example/p"},
      {"https://host.example:8080/a:b@c?d=e:f@g", "https://host.example:8080/a:b@c?d=e:f@g"},
      {"mailto:someone:x@example.org", "mailto:someone:x@example.org"},
      {"https://", "https://"},
      {"no address: a:b@c", "no address: a:b@c"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(withoutAddressPasswords(text), logged) << text;
}

TEST(Log, WorkThatThrowsIsLoggedWithItsReasonAndGoesNoFurther) {
  LogCapture capture;
  int runs = 0;
  EXPECT_TRUE(runLoggingExceptions([&] { ++runs; }, "never logged"));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(runLoggingExceptions([] { throw std::runtime_error("disk full"); }, "Saving failed"));
  EXPECT_FALSE(runLoggingExceptions([] { throw 42; }, "exception in ", "window resize"));
  EXPECT_FALSE(runLoggingExceptions([] { throw std::runtime_error(""); }, "Empty reason"));
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"Saving failed: disk full", "exception in window resize", "Empty reason: "}));
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_EQ(capture.lines().front().flag, LogFlag::Error);
  EXPECT_EQ(runs, 1);
}

TEST(Assert, ThrowPolicyRaisesTheNamedFailure) {
  PolicyScope scope(AssertionPolicy::Throw);
  int progress = -1;
  try {
    KESTO_PARAMETER_ASSERT(progress >= 0);
    FAIL() << "no failure raised";
  } catch (const ContractViolation& e) {
    EXPECT_EQ(e.failure().name, kInvalidArgumentException);
    EXPECT_EQ(e.failure().reason, "Invalid parameter not satisfying: progress >= 0");
  }
  EXPECT_THROW(raiseFailure("NSInvalidArgumentException", "Invalid `progress` property value"), ContractViolation);
  EXPECT_EQ(recordedFailures().size(), 2u);
}

TEST(Assert, LogPolicyLogsAndLetsTheCallerCarryOn) {
  PolicyScope scope(AssertionPolicy::Log);
  LogCapture capture;
  bool ok = KESTO_ASSERT(1 + 1 == 3, "arithmetic is broken");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(KESTO_ASSERT(true, "never reported"));
  EXPECT_TRUE(capture.contains("NSInternalInconsistencyException: arithmetic is broken"));
  EXPECT_FALSE(capture.contains("never reported"));
  EXPECT_TRUE(recordedFailures().empty());
}

TEST(Assert, RecordPolicyKeepsEveryFailure) {
  PolicyScope scope(AssertionPolicy::Record);
  assertionFailed("first", "PrioritySplitViewDelegate");
  parameterAssertionFailed("view != nil");
  auto failures = recordedFailures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].reason, "first");
  EXPECT_EQ(failures[0].location, "PrioritySplitViewDelegate");
  EXPECT_EQ(failures[1].reason, "Invalid parameter not satisfying: view != nil");
}
