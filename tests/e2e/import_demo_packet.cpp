// qtoss_demo_packet DIR BBSID: writes a small hub packet DIR/BBSID.QWK (a ZIP
// archive) for the demo: messages in three configured conferences, one
// conference the hub's configuration does not map (tossed into a JAM area
// made on the spot), one message sent twice, and one addressed to the sysop.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/packet_builder.h"

namespace fs = std::filesystem;
using qtoss::testing::PacketConference;
using qtoss::testing::PacketMessage;

namespace {

PacketMessage message(std::uint16_t conference, std::uint32_t number, std::string from,
                      std::string subject, std::vector<std::string> lines) {
  PacketMessage m;
  m.conference = conference;
  m.number = number;
  m.from = std::move(from);
  m.subject = std::move(subject);
  m.lines = std::move(lines);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qtoss_demo_packet DIR BBSID\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string bbsId = argv[2];
  std::vector<PacketMessage> messages = {
      message(1, 101, "Ann Archer", "Welcome to the network",
              {"Hello everybody,", "", "this is the first message of the demo packet."}),
      message(1, 102, "Bob Baker", "Re: Welcome to the network",
              {"Thanks Ann, glad to be here."}),
      message(2, 201, "Carl Cooper", "Modem settings",
              {"Does anyone still run a 14k4 modem?", "Mine works fine at 8N1."}),
      message(3, 301, "Dora Dean", "Swap meet on Saturday",
              {"Bring your old boards and cables."}),
      message(7, 701, "Eve Evans", "A conference nobody mapped",
              {"This conference is not in the hub's configuration,",
               "so the tosser makes a JAM area for it."}),
      // The same text as message 201 again: refused as a duplicate.
      message(2, 202, "Carl Cooper", "Modem settings",
              {"Does anyone still run a 14k4 modem?", "Mine works fine at 8N1."}),
  };
  PacketMessage toSysop = message(1, 103, "Fay Fisher", "Question for the sysop",
                                  {"Could you add a file area for demos?"});
  toSysop.to = "Sysop";
  toSysop.status = '+';
  messages.push_back(toSysop);

  const std::vector<PacketConference> conferences = {
      {1, "General"}, {2, "Tech Talk"}, {3, "For Sale"}, {7, "Newcomers"}};
  try {
    const fs::path staging = dir / "staging";
    fs::create_directories(staging);
    qtoss::testing::writePacketFiles(staging, qtoss::testing::buildMessagesDat(messages),
                                     qtoss::testing::buildControlDat(bbsId, conferences));
    const fs::path packet = dir / (bbsId + ".QWK");
    fs::remove(packet);
    qtoss::testing::zipPacket(packet, {staging / "MESSAGES.DAT", staging / "CONTROL.DAT"});
    fs::remove_all(staging);
    std::cout << packet.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "qtoss_demo_packet: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
