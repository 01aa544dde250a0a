#include "studio/server/quit_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.hpp"
#include "studio/server/config_folder.hpp"

namespace orv::studio {

void end_studio(std::string_view log_message, int pause_ms) {
  log_line(log_message);
  if (auto instance = read_instance_file(); instance && instance_is_this_process(*instance)) remove_instance_file();
  if (pause_ms > 0) platform::sleep_ms(pause_ms);
  std::_Exit(0);
}

void end_studio_on_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  // The signals stay blocked everywhere, so only this thread ever takes them.
  std::thread([set] {
    for (;;) {
      int signal_number = 0;
      if (::sigwait(&set, &signal_number) != 0) continue;
      end_studio(signal_number == SIGINT ? "quit on SIGINT" : "quit on SIGTERM", 0);
    }
  }).detach();
}

}  // namespace orv::studio
