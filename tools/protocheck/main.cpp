// protocheck: the wire protocol from the command line. See wire_commands.h and text_commands.h for
// what each command reads and prints.

#include <iostream>
#include <string_view>
#include <vector>

#include "tools/protocheck/text_commands.h"
#include "tools/protocheck/wire_commands.h"

namespace {

// Goes to standard error both when no command is given and when nothing matches. The rule names
// listed here also stand in rule_named and in run_text's error message, so a new rule has to be
// added in each place.
constexpr std::string_view usage =
    "usage: protocheck COMMAND [ARGS]\n"
    "  decode                      control lines (ServerMsg) on standard input: OK rendering or ERR text\n"
    "  encode                      ClientMsg objects on standard input: the written line or ERR text\n"
    "  datagram HEX                parse a media datagram\n"
    "  fragment HEX                parse a media datagram carrying a video fragment\n"
    "  write-datagram KIND ID SEQ TS [PAYLOAD-HEX]   write a media datagram, printed as hex\n"
    "  text RULE                   each line through a text rule (chat, topic, server-name, search,\n"
    "                              snippet, reaction, photo-hash)\n"
    "  filename                    each line through the received file-name cleaning\n"
    "  sniff HEX                   the picture type of the bytes\n"
    "  reply                       transfer reply lines on standard input: OK rendering or ERR text\n";

}  // namespace

int main(int argc, char** argv) {
  namespace pc = dovrin::tools::protocheck;
  // Has to come before the first stream input or output. From here on, C stdio output mixed with
  // std::cout could come out in a different order.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << usage;
    return 2;
  }
  // The views point into argv, which outlives main's use of them, so nothing is copied.
  const std::string_view command = args[0];
  const std::vector<std::string_view> rest(args.begin() + 1, args.end());
  // A command matches only together with its argument count, so `decode x` or a bare `sniff` falls
  // through to the usage text and exit code 2.
  if (command == "decode" && rest.empty()) return pc::run_decode(std::cin, std::cout);
  if (command == "encode" && rest.empty()) return pc::run_encode(std::cin, std::cout);
  if (command == "datagram" && rest.size() == 1) return pc::run_datagram(rest[0], std::cout, std::cerr);
  if (command == "fragment" && rest.size() == 1) return pc::run_fragment(rest[0], std::cout, std::cerr);
  // The count is left to the command here, because its last argument is optional.
  if (command == "write-datagram") return pc::run_write_datagram(rest, std::cout, std::cerr);
  if (command == "text" && rest.size() == 1) return pc::run_text(rest[0], std::cin, std::cout, std::cerr);
  if (command == "filename" && rest.empty()) return pc::run_filename(std::cin, std::cout);
  if (command == "sniff" && rest.size() == 1) return pc::run_sniff(rest[0], std::cout, std::cerr);
  if (command == "reply" && rest.empty()) return pc::run_reply(std::cin, std::cout);
  std::cerr << usage;
  return 2;
}
