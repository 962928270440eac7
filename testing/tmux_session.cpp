/*
 * Drives a program inside a detached tmux session by running the tmux client once per action
 * against a private socket. The constructor builds one shell command that runs the program and
 * then records its exit status in a file. Keys go in through send-keys and the screen comes back
 * through capture-pane, both by way of tmux(). The wait methods poll, either the captured screen
 * or the status file, until a deadline passes.
 */
#include "testing/tmux_session.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss::testing {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(50);

// Single quotes stop the shell from expanding anything; an embedded quote closes the string, adds
// an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

TmuxSession::TmuxSession(const std::filesystem::path& socketDir, const TmuxStart& start)
    : socket_((socketDir / "tmux.sock").string()), statusFile_(socketDir / "exit-status") {
  if (findOnPath("tmux").empty()) throw std::runtime_error("tmux is not installed");
  std::string command;
  // Only the value is quoted: the shell would not take a quoted name as an assignment. These
  // assignments must precede the program's words to apply to it.
  for (const auto& [k, v] : start.env) command += k + "=" + shellQuoted(v) + " ";
  for (const std::string& word : start.command) command += shellQuoted(word) + " ";
  // The program's exit status, for waitForExit.
  command += "; echo $? >" + shellQuoted(statusFile_.string() + ".new") + " && mv " +
             shellQuoted(statusFile_.string() + ".new") + " " + shellQuoted(statusFile_.string());
  // The window stays after the program ends (set before the server starts,
  // so that even a program that ends at once leaves its status), and the
  // sysop's own configuration is not read.
  const std::filesystem::path conf = socketDir / "tmux.conf";
  writeWholeFile(conf, "set-option -g remain-on-exit on\n");
  BinaryRun run;
  // -S and -f belong to tmux itself and must come before new-session; -d keeps it detached, so the
  // client returns without needing a terminal.
  run.args = {findOnPath("tmux").string(),
              "-S",
              socket_,
              "-f",
              conf.string(),
              "new-session",
              "-d",
              "-x",
              std::to_string(start.columns),
              "-y",
              std::to_string(start.rows),
              "-c",
              start.workDir.string(),
              "env",
              "TERM=screen",
              "sh",
              "-c",
              command};
  const BinaryResult r = runBinary(run);
  if (r.exitCode != 0) throw std::runtime_error("tmux new-session failed: " + r.err);
}

TmuxSession::~TmuxSession() { (void)tmux({"kill-server"}); }

// Only standard output is returned; the exit code and standard error are dropped.
std::string TmuxSession::tmux(std::vector<std::string> args) {
  BinaryRun run;
  run.args = {findOnPath("tmux").string(), "-S", socket_};
  run.args.insert(run.args.end(), args.begin(), args.end());
  return runBinary(run).out;
}

void TmuxSession::keys(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    tmux({"send-keys", name});
    // One key at a time: the program sees each as its own input.
    std::this_thread::sleep_for(pollInterval);
  }
}

void TmuxSession::type(std::string_view text) {
  // With -l the text is sent literally, so "Enter" types five letters instead of pressing the key.
  tmux({"send-keys", "-l", std::string(text)});
  std::this_thread::sleep_for(pollInterval);
}

std::string TmuxSession::screen() { return tmux({"capture-pane", "-p"}); }

bool TmuxSession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The screen is checked before the clock, so even a zero timeout gets one look.
  while (screen().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pollInterval);
  }
  return true;
}

bool TmuxSession::waitForGone(std::string_view text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (screen().find(text) != std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pollInterval);
  }
  return true;
}

int TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Written whole by the shell once the program has ended.
    const std::string status = readWholeFile(statusFile_);
    // A file not yet there reads as "" and polling goes on; "39\n" gives 39. A program killed by a
    // signal yields the shell's status above 128, not -1.
    if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(pollInterval);
  }
}

}  // namespace qtoss::testing
