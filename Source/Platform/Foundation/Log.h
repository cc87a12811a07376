#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace kesto::fnd {

// Message levels, as flag bits: a logger can be given a colour per flag.
enum class LogFlag : std::uint32_t { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

// Writes one line to the application log. Lines go to stderr until loggers are installed (see
// addLogSink); thread-safe.
void log(LogFlag flag, std::string_view message);
void logError(std::string_view message);
void logWarning(std::string_view message);
void logInfo(std::string_view message);
void logDebug(std::string_view message);
// printf-style, for the system's fixed log texts: logFormat(LogFlag::Info, "%s: %d", a, b).
void logFormat(LogFlag flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// `text` with the password of every "scheme://user:password@host" in it left out (the user
// stays), for log lines that write an address a user handed in or opened: logs are attached to
// reports, so they never carry a password.
std::string withoutAddressPasswords(std::string_view text);

// Runs `work` where no exception may pass (an event loop, a thread of our own): what it throws is
// logged as "<failure><subject>: <reason>" and goes no further. Answers whether `work` ran through.
bool runLoggingExceptions(const std::function<void()>& work, std::string_view failure,
                          std::string_view subject = {}) noexcept;

// Messages below `flag`'s severity are dropped (default: Verbose, i.e. everything).
void setLogLevel(LogFlag mostVerboseFlag);

// The sinks every line goes to. Adding the first sink stops the default stderr output, so a
// console sink added by the application does not print each line twice.
void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void removeAllLogSinks();
// Writes out what the sinks buffer.
void flushLog();

// Collects the lines written while it lives, for tests that check a logged text.
class LogCapture {
 public:
  struct Line {
    LogFlag flag;
    std::string message;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> messages() const;
  // Whether some line contains `text`.
  bool contains(std::string_view text) const;
  void clear();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kesto::fnd
