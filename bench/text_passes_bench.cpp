// Times the text passes that once grew with the square of their input, on
// ordinary and hostile inputs of 256 KB and 1 MB, and prints both times and
// how much the time per byte grew. A linear pass takes about 4x as long for
// the 4x larger input (x1.0 per byte); a quadratic one grows x4 per byte.
// A pass whose time per byte grows more than 3x is flagged, and the program
// then exits with 1. Each time is the best of three runs. It also prints
// what the first reading of numbers in a language costs on a thread.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/transcript.hpp"
#include "text/captions.hpp"
#include "text/fixed_lists.hpp"
#include "text/numbers.hpp"
#include "text/section_cleanup.hpp"
#include "text/sentences.hpp"
#include "text/terms.hpp"
#include "util/text.hpp"
#include "writing/replies.hpp"

namespace {

using namespace quillory;

constexpr std::size_t kSmall = 256 * 1024;
constexpr std::size_t kLarge = 1024 * 1024;
// Lies between the growth of an n log n pass, about x1.1 per byte here (20/18, the ratio of the
// sizes' binary logarithms), and the x4 of a quadratic one, which leaves room for timing noise.
constexpr double kMaxGrowthPerByte = 3.0;
constexpr int kRuns = 3;

// A distinct word of letters only for every index ("bab", "bac", ...).
std::string letters(std::size_t i) {
  // Writes the index in base 26, lowest digit first: 0 gives "ba", 26 gives "bab", 27 gives "bbb".
  // The do loop gives index 0 a letter too, and as no higher index ends in "a", no two indexes
  // share a word.
  std::string out;
  do {
    out.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return "b" + out;
}

// `piece(i)` repeated until the text reaches `size` bytes.
std::string repeat_to(std::size_t size, const std::function<std::string(std::size_t)>& piece) {
  std::string out;
  // Pieces are appended whole, so the text may pass `size` by part of a piece and no UTF-8
  // character is cut. Pieces that are all empty would keep the loop running forever.
  for (std::size_t i = 0; out.size() < size; ++i) out += piece(i);
  return out;
}

std::vector<std::string> items_to(std::size_t size,
                                  const std::function<std::string(std::size_t)>& item) {
  std::vector<std::string> out;
  // Counts the bytes of the items, not the vector's storage, so a size means the same here as for
  // one long text. As above, the items must not all be empty.
  for (std::size_t i = 0, total = 0; total < size; ++i) {
    out.push_back(item(i));
    total += out.back().size();
  }
  return out;
}

std::string prose(std::size_t size) {
  return repeat_to(size, [](std::size_t i) {
    return fmt::format(
        "The team measured release {} over six months. Smaller changes shipped "
        "faster and broke less often. ",
        i);
  });
}

// A transcript of `size` bytes, one segment per piece.
std::vector<media::Segment> speech(std::size_t size,
                                   const std::function<std::string(std::size_t)>& piece) {
  std::vector<media::Segment> out;
  for (std::size_t i = 0, total = 0; total < size; ++i) {
    // Segments follow each other without a gap: piece 2 spans 2000 to 3000. Only their text counts
    // towards `size`.
    const auto at = static_cast<std::int64_t>(i) * 1000;
    out.push_back({at, at + 1000, piece(i), {}});
    total += out.back().text.size();
  }
  return out;
}

// Segments and language are set up here and kept in the returned closure, so timing that closure
// leaves the setup out.
std::function<void()> hear(std::vector<media::Segment> segments, std::string_view language) {
  return [segments = std::move(segments), spoken = text::Language(language)] {
    (void)text::numbers_said_in_transcript(segments, spoken);
  };
}

// Input for one size, then the pass over it.
struct Shape {
  std::string name;
  // The outer call builds the input; the function it returns holds that input and runs the pass.
  // It must bear being run again on the same input, as best_seconds calls it kRuns times.
  std::function<std::function<void()>(std::size_t size)> prepare;
};

// Takes the minimum because other load on the machine lengthens a run. This also drops costs that
// only the first run pays, such as learning a language's number words on this thread. kRuns must
// be at least 1, or the starting 1e30 is returned.
double best_seconds(const std::function<void()>& run) {
  double best = 1e30;
  for (int k = 0; k < kRuns; ++k) {
    const auto started = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    best = std::min(best, took.count());
  }
  return best;
}

std::vector<Shape> shapes() {
  return {
      {"strip_figure_placeholders, `a[alt] ` repeated",
       [](std::size_t n) {
         // The stress is in the number of brackets: one pair every seven bytes, about 37,000 pairs
         // in 256 KB.
         return [text = repeat_to(n, [](std::size_t) { return std::string("a[alt] "); })] {
           (void)text::strip_figure_placeholders(text);
         };
       }},
      {"strip_figure_placeholders, prose with placeholders",
       [](std::size_t n) {
         return [text = repeat_to(n, [](std::size_t i) {
                   return fmt::format(
                       "Sales rose in week {}. [caption: sales chart] Figure 2 "
                       "shows the chart. The team (alt text of it) shipped. ",
                       i);
                 })] { (void)text::strip_figure_placeholders(text); };
       }},
      {"strip_figure_placeholders, prose",
       [](std::size_t n) {
         return [text = prose(n)] { (void)text::strip_figure_placeholders(text); };
       }},
      {"drop_covered_parts, text and reference of the size",
       [](std::size_t n) {
         std::string parts = repeat_to(n, [](std::size_t i) {
           return fmt::format("Export {} settings for teams | ", letters(i));
         });
         // Parts and reference both grow with n, so a pass comparing every part with the whole
         // reference would do 16 times the work at the larger size and show as x4 per byte.
         return [parts = std::move(parts), reference = prose(n)] {
           (void)text::drop_covered_parts(parts, reference);
         };
       }},
      {"merge_near_duplicate_items, items sharing four of six keys",
       [](std::size_t n) {
         writing::ExtrasReply reply;
         // Item 0 takes letters(0) and letters(1), item 1 takes letters(2) and letters(3), and so
         // on: the two inserted words are unique to their item, the rest of the sentence is common
         // to all.
         reply.takeaways = items_to(n, [](std::size_t i) {
           return fmt::format("The {} export keeps {} settings for teams", letters(2 * i),
                              letters(2 * i + 1));
         });
         return [reply] {
           // The pass gets a reply it can change, so each run works on a fresh copy; otherwise
           // later runs could start from an already merged list and win as the best time. The
           // copying is timed too, but grows linearly.
           writing::ExtrasReply copy = reply;
           text::merge_near_duplicate_items(copy, text::FirstPerson::not_allowed, {},
                                            text::Language::english());
         };
       }},
      {"merge_near_duplicate_items, every item a near duplicate",
       [](std::size_t n) {
         writing::ExtrasReply reply;
         // Only the last word differs between items, so they have far more in common than in the
         // shape above.
         reply.takeaways = items_to(n, [](std::size_t i) {
           return fmt::format("Exports keep every setting for teams {}", letters(i));
         });
         return [reply] {
           writing::ExtrasReply copy = reply;
           text::merge_near_duplicate_items(copy, text::FirstPerson::not_allowed, {},
                                            text::Language::english());
         };
       }},
      {"split_terms, distinct terms",
       [](std::size_t n) {
         // One text holds the whole list, so the growth is in terms per text, not in texts. The
         // word from letters() makes each term new, so the set of terms grows with the input.
         return [texts = std::vector<std::string>{repeat_to(n, [](std::size_t i) {
                   return fmt::format("Flowbase {} Editor, ", letters(i));
                 })}] { (void)text::split_terms(texts); };
       }},
      {"numbers_said_in_transcript, English speech with number words",
       [](std::size_t n) {
         return hear(speech(n,
                            [](std::size_t i) {
                              // letters(i) instead of i keeps digits out of the speech, so its
                              // numbers are all spoken ones.
                              return fmt::format(
                                  "so step {} takes twenty five minutes, it cost three dollars "
                                  "and forty nine cents, about two point five times less ",
                                  letters(i));
                            }),
                     "en");
       }},
      {"numbers_said_in_transcript, English speech without numbers",
       [](std::size_t n) {
         return hear(speech(n,
                            [](std::size_t i) {
                              return fmt::format(
                                  "so we open the editor {} and look at the settings, then "
                                  "someone exports the whole thing again ",
                                  letters(i));
                            }),
                     "en");
       }},
      {"numbers_said_in_transcript, English speech with large numbers",
       [](std::size_t n) {
         return hear(speech(n,
                            [](std::size_t i) {
                              // Each segment has a six-word amount, 3,412, and a number said in
                              // two halves, so reading it means joining several words.
                              return fmt::format(
                                  "step {} sold three thousand four hundred and twelve copies "
                                  "in twenty sixty five ",
                                  letters(i));
                            }),
                     "en");
       }},
      {"numbers_said_in_transcript, English speech counting aloud",
       [](std::size_t n) {
         return hear(speech(n,
                            [](std::size_t i) {
                              // Seven number words in a row that are separate numbers, not one;
                              // the words around them break the run before the next segment.
                              return fmt::format(
                                  "now count one two three four five six seven and go to {} ",
                                  letters(i));
                            }),
                     "en");
       }},
      {"numbers_said_in_transcript, Polish speech with number words",
       [](std::size_t n) {
         return hear(speech(n,
                            [](std::size_t i) {
                              // Covers compounds in another language, with letters beyond ASCII:
                              // "dwadzieścia pięć" is 25, "dwa tysiące trzysta" is 2,300.
                              return fmt::format(
                                  "krok {} trwa dwadzieścia pięć minut i kosztuje dwa "
                                  "tysiące trzysta złotych, czyli pięćdziesiąt procent mniej ",
                                  letters(i));
                            }),
                     "pl");
       }},
      {"read_written_numbers, German article with digits",
       [](std::size_t n) {
         // The plain index adds varying digits to German forms, where 12.500 is twelve thousand
         // five hundred and 3,49 has a decimal comma. Unlike in hear(), the Language is built
         // inside the timed run, a cost that does not depend on n.
         return [text = repeat_to(n, [](std::size_t i) {
                   return fmt::format(
                       "Version {} kostet 12.500 € oder 3,49 € im Monat, 25 % weniger "
                       "als am 21. Juni 2023. ",
                       i);
                 })] { (void)text::read_written_numbers(text, text::Language("de")); };
       }},
      {"collect_words and text_words, Japanese prose",
       [](std::size_t n) {
         // No spaces mark the words, and at three bytes a character 256 KB is about 87,000
         // characters. Both passes are timed as one, so a flagged line does not tell which of them
         // grew.
         return [text = repeat_to(n, [](std::size_t) {
                   return std::string(
                       "このエディタは書き出しがとても速く、大きなファイルでも数秒で終わります。");
                 })] {
           (void)text::collect_words(text);
           (void)util::text_words(text);
         };
       }},
  };
}

// The first reading in a language on a thread learns that language's
// number words; later readings on the thread reuse them.
double first_reading_seconds(std::string_view language) {
  std::chrono::duration<double> took{};
  // A new thread has learned no number words yet, so the result does not depend on languages read
  // on other threads. join() makes sure `took`, written through a reference, is set before it is
  // returned.
  std::thread([&] {
    // The same two English words serve for every language, as the cost sought is that of learning,
    // not of reading. The input is built before the clock starts.
    const std::function<void()> run = hear({{0, 1000, "twenty five", {}}}, language);
    const auto started = std::chrono::steady_clock::now();
    run();
    took = std::chrono::steady_clock::now() - started;
  }).join();
  return took.count();
}

}  // namespace

int main() {
  for (std::string_view language : {"en", "de", "pl", "ar"}) {
    fmt::print("first number reading in {} on a thread {:8.4f} s\n", language,
               first_reading_seconds(language));
  }
  bool all_linear = true;
  for (const Shape& shape : shapes()) {
    // The prepared input lives until the end of its statement, so the small one is freed before
    // the large one is built.
    const double small = best_seconds(shape.prepare(kSmall));
    const double large = best_seconds(shape.prepare(kLarge));
    // 0.010 s and 0.042 s give 4.2 / 4 = x1.05, which passes; 0.010 s and 0.160 s give 16 / 4 =
    // x4, which is flagged. The floor of 1e-9 avoids dividing by zero when the clock shows no time
    // passed.
    const double per_byte =
        (large / std::max(small, 1e-9)) / (static_cast<double>(kLarge) / kSmall);
    const bool linear = per_byte <= kMaxGrowthPerByte;
    // One flagged shape settles the exit status, but the loop goes on so that every shape is
    // reported.
    all_linear = all_linear && linear;
    fmt::print("{:<62} 256 KB {:8.4f} s   1 MB {:8.4f} s   per byte x{:4.2f}{}\n", shape.name,
               small, large, per_byte, linear ? "" : "  (grows too fast)");
    // Shows each line as soon as its shape is done, even when stdout is a pipe or a file and would
    // be buffered.
    std::fflush(stdout);
  }
  return all_linear ? 0 : 1;
}
