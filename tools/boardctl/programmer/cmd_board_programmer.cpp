// boardctl board programmer [--listen ADDR:PORT]: the board's flash chip on an external
// programmer that flashrom reaches over TCP (serprog), as a clip and an SPI programmer reach
// a real board's chip. Runs until Ctrl-C; the board is off while a client is connected.
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "command.h"
#include "errors.h"
#include "programmer_server.h"
#include "session.h"

namespace boardctl {

namespace {

struct ProgrammerOptions {
  std::string listen = "127.0.0.1:0";
};

bool LoopbackHost(const std::string& host) { return host == "localhost" || host.rfind("127.", 0) == 0; }

int RunProgrammer(Session& s, const ProgrammerOptions& o) {
  if (s.in_script()) throw UsageError("'board programmer' cannot run inside a script; run it on its own");
  programmer::ListenAddress address;
  try {
    address = programmer::ParseListenAddress(o.listen);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (!LoopbackHost(address.host))
    s.err() << "boardctl: warning: listening on " << address.host
            << ": serprog has no login, so anyone who reaches this port can read and rewrite the board's flash\n";
  const std::string board = s.board_dir().string();
  programmer::ServerEvents events;
  events.listening = [&](const std::string& host, uint16_t port) {
    const std::string programmer = "serprog:ip=" + host + ":" + std::to_string(port);
    if (s.json()) {
      s.Emit({{"board", board}, {"event", "listening"}, {"address", host + ":" + std::to_string(port)},
              {"flashrom", "flashrom -p " + programmer}});
      s.out().flush();
    } else {
      s.out() << "flashrom -p " << programmer << '\n'
              << "board " << board << ": its flash chip is on the programmer; Ctrl-C stops" << std::endl;
    }
  };
  events.note = [&](const std::string& line) {
    if (s.json())
      s.Emit({{"board", board}, {"event", line}});
    else
      s.out() << line << std::endl;
    s.out().flush();
  };
  try {
    return programmer::Serve(s.board_dir(), address, events);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

void AddBoardProgrammerCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ProgrammerOptions>();
  CLI::App* sub = parent.add_subcommand(
      "programmer", "Put the board's flash chip on an external programmer that flashrom reaches over TCP (serprog)");
  sub->add_option("--listen", o->listen, "ADDR:PORT to listen on; port 0 picks a free one (default 127.0.0.1:0)")
      ->type_name("ADDR:PORT");
  FreshEachParse(sub, o);
  Choose(sub, selection, [o](Session& s) { return RunProgrammer(s, *o); });
}

}  // namespace boardctl
