// What the end-to-end benchmark counts of a job's model calls, from what
// the scripted model server received: the calls, the rounds they came in
// (a round is a set of calls that overlap in time, one after another, so
// a job's time is about its rounds times one call's latency), the repair
// turns among them, and the prompt text sent (system text and every
// message's text, in characters), in all and by schema name.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "peers/peer_server.hpp"
#include "peers/scripted_model.hpp"

namespace quillory::bench {

struct NameFigures {
  std::size_t calls = 0;
  std::size_t repairs = 0;  // requests that carry a repair turn
  uint64_t prompt_chars = 0;
};

struct CallFigures {
  std::size_t calls = 0;
  std::size_t rounds = 0;
  std::size_t repairs = 0;
  uint64_t prompt_chars = 0;
  std::map<std::string, NameFigures> by_name;  // "" for requests without a schema
};

// The number of rounds of the chat exchanges among `exchanges`: groups of
// requests whose times (arrival to the reply's last byte) overlap, the
// overlap taken transitively.
std::size_t count_rounds(std::span<const peers::Exchange> exchanges);

// The characters of text a request carried: its system text and the text
// of each message, in Unicode scalar values.
uint64_t prompt_chars(const peers::ScriptedRequest& request);

// The figures of one job's requests and exchanges.
CallFigures call_figures(std::span<const peers::ScriptedRequest> requests,
                         std::span<const peers::Exchange> exchanges);

}  // namespace quillory::bench
