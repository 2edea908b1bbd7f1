/*
 * Runs wfserver for a test. It takes three UDP ports, either free ones or a fixed control port and
 * the two after it, which are checked free. It writes a Qt settings file and an ALSA null-device
 * file into the TempDir home, then starts the program with its environment pointed there. The
 * constructor returns only once the control port answers an are-you-there probe, and the
 * destructor stops the process with SIGTERM. Log rereads the log file whole on each call, and
 * WaitForLog repeats that read on each inotify change until the text shows or the deadline passes.
 */
#include "tests/kit/wfserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "icomlan/Credentials.h"
#include "icomlan/Packets.h"
#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/ports.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  // A failed open or a failed write leaves the stream failed, and either one throws here.
  if (!file) throw std::runtime_error("cannot write " + path);
}

// The password as wfserver stores it: encoded, and in a Qt settings file a backslash is
// written twice.
std::string StoredPassword(const std::string& password) {
  // A password that EncodeCredential cannot encode gives none, and the settings are not written.
  const auto encoded = icomlan::EncodeCredential(password);
  if (!encoded) throw std::invalid_argument("a password the protocol cannot carry");
  std::string stored;
  for (const std::uint8_t b : *encoded) {
    // The Qt file format reads a doubled backslash as one, so a 0x5C byte in the encoded form is
    // written out as two.
    if (b == '\\') stored += '\\';
    stored += static_cast<char>(b);
  }
  return stored;
}

// Expects exactly three ports, in the order control, CI-V, audio. The Users\1\... keys with
// Users\size=1 are Qt's form for an array of one user.
std::string Settings(const WfserverSettings& s, const std::vector<std::uint16_t>& ports) {
  std::ostringstream ini;
  ini << "[General]\nAudioSystem=1\n\n"
      << "[Server]\nServerEnabled=true\n"
      << "ServerControlPort=" << ports[0] << "\nServerCivPort=" << ports[1]
      << "\nServerAudioPort=" << ports[2] << "\n"
      << "Users\\1\\Username=" << s.User << "\n"
      << "Users\\1\\Password=" << StoredPassword(s.Password) << "\n"
      << "Users\\1\\UserType=0\nUsers\\size=1\n\n"
      << "[Radios]\n1\\SerialPortRadio=" << s.RadioLine << "\n"
      << "1\\SerialPortBaud=" << s.RadioBaud << "\n1\\RigCIVuInt=" << s.RadioAddress << "\n"
      << "1\\RigName=" << s.RadioName << "\nsize=1\n";
  return ini.str();
}

// Whether the control port answers "are you there" within the deadline; the hello is then
// ended with a disconnect, so that the server keeps no half-made client.
bool AnswersHello(std::uint16_t port, Deadline deadline) {
  // Each try sends a fresh hello and waits at most 100 ms, so a hello sent before the server was
  // bound is repeated rather than waited on until the deadline.
  platform::posix::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  constexpr std::uint32_t kProbeId = 0x7E57;
  const icomlan::Bytes hello = icomlan::BuildControl({icomlan::kTypeAreYouThere, 0, kProbeId, 0});
  while (Clock::now() < deadline) {
    ::sendto(fd.get(), hello.data(), hello.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    pollfd p{fd.get(), POLLIN, 0};
    // A timeout or an interrupted poll just starts another round, and the loop ends only at the
    // deadline or on an I-am-here.
    if (::poll(&p, 1, std::min(PollTimeout(deadline), 100)) <= 0) continue;
    std::array<std::uint8_t, 64> buffer{};
    const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    // A failed or empty recv and any packet that does not parse give none, and anything other than
    // I-am-here is ignored.
    const auto packet = n > 0 ? icomlan::ParsePacket({buffer.data(), static_cast<std::size_t>(n)},
                                                     icomlan::TStreamKind::Control)
                              : std::nullopt;
    if (packet && packet->Kind == icomlan::TPacket::TKind::IAmHere) {
      // The disconnect is addressed to the sender id taken from the server's reply and comes from
      // the same probe id as the hello.
      const icomlan::Bytes bye =
          icomlan::BuildControl({icomlan::kTypeDisconnect, 0, kProbeId, packet->Header.SenderId});
      ::sendto(fd.get(), bye.data(), bye.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
      return true;
    }
  }
  return false;
}

}  // namespace

// Checks only that the fixed path exists and is executable, so it does not search PATH.
bool HaveWfserver() {
  return ::access(kWfserverProgram, X_OK) == 0;
}

RunningWfserver::RunningWfserver(const WfserverSettings& settings) {
  const std::uint16_t first = settings.ControlPort;
  std::vector<std::uint16_t> ports;
  if (first == 0) {
    ports = FreePorts(Transport::kUdp, 3);
  } else {
    // For example, a ControlPort of 50001 gives 50001 for control, 50002 for CI-V and 50003 for
    // audio.
    ports = {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)};
    // Another wfserver there would answer the hello below, and the test would talk to it.
    RequireFreePorts(Transport::kUdp, ports);
  }
  control_port_ = ports[0];
  // home_ is constructed before this body runs, so its folder already exists.
  const std::string& home = home_.Path();
  // ALSA reads $HOME/.asoundrc, and HOME is set to this folder below, so its default device
  // becomes a null one.
  WriteFile(home + "/.asoundrc", "pcm.!default { type null }\n");
  WriteFile(home + "/wfserver.ini", Settings(settings, ports));
  ProcessOptions options;
  options.Args = {"-s", home + "/wfserver.ini", "-l", home + "/wfserver.log"};
  // The offscreen platform lets Qt run without a display. Both home variables point into the temp
  // folder, so the settings written here are the ones used.
  options.Env = {{"HOME", home}, {"XDG_CONFIG_HOME", home}, {"QT_QPA_PLATFORM", "offscreen"}};
  options.Stderr = ErrorOutput::kCollected;  // ALSA's complaints about the missing card
  process_ = std::make_unique<Process>(kWfserverProgram, options);
  // On failure the message carries the log, which shows why it did not start listening.
  if (!AnswersHello(control_port_, Within(10s))) {
    throw std::runtime_error("wfserver did not answer on port " + std::to_string(control_port_) +
                             ":\n" + Log());
  }
}

RunningWfserver::~RunningWfserver() {
  // Stop is called with SIGTERM and a three-second bound.
  if (process_) process_->Stop(SIGTERM, 3s);
}

// The log is read whole on each call. If it does not exist yet, no characters are inserted and the
// result is an empty string.
std::string RunningWfserver::Log() const {
  std::ifstream file(home_.Path() + "/wfserver.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace testkit

namespace testkit {

bool RunningWfserver::WaitForLog(const std::string& text, Deadline deadline) const {
  // Woken by each change of the log, not by a clock.
  platform::posix::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // inotify cannot watch a file that does not exist yet. In that case, or when inotify itself
  // fails, this falls back to a single check without waiting.
  if (!watch ||
      ::inotify_add_watch(watch.get(), (home_.Path() + "/wfserver.log").c_str(), IN_MODIFY) < 0) {
    return Log().find(text) != std::string::npos;
  }
  for (;;) {
    // The log is checked before each wait, so text that is already there returns at once.
    if (Log().find(text) != std::string::npos) return true;
    pollfd p{watch.get(), POLLIN, 0};
    // A timeout gets one last read, because a write may land between the check and the timeout.
    if (::poll(&p, 1, PollTimeout(deadline)) <= 0) return Log().find(text) != std::string::npos;
    std::array<char, 4096> events{};
    // The watch is non-blocking, so this drains every pending event until read fails. The next
    // poll then waits for a new change rather than waking on old ones.
    while (::read(watch.get(), events.data(), events.size()) > 0) {
    }
  }
}

}  // namespace testkit
