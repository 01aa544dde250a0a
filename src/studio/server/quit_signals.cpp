/*
 * Both ways of ending the studio run through one function that logs, cleans up and exits; a signal
 * differs only in its message and in leaving no pause.
 */
#include "studio/server/quit_signals.hpp"

#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/clock.hpp"
#include "platform/exit_cleanup.hpp"
#include "studio/server/config_folder.hpp"

namespace orv::studio {

void end_studio(std::string_view log_message, int pause_ms) {
  log_line(log_message);
  // _Exit runs no destructor: outside programs and their report folders go first.
  platform::end_leftovers();
  // The file may by now name another studio, which must keep it.
  if (auto instance = read_instance_file(); instance && instance_is_this_process(*instance)) remove_instance_file();
  if (pause_ms > 0) platform::sleep_ms(pause_ms);
  std::_Exit(0);
}

void end_studio_on_signals() {
  platform::on_quit_signals([](int signal_number) {
    end_studio(signal_number == SIGINT ? "quit on SIGINT" : "quit on SIGTERM", 0);
  });
}

}  // namespace orv::studio
