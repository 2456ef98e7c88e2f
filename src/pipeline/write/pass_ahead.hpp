// The thorough write stage's next requests, sent while a section pass's
// fact checks are out (early_requests.hpp).
//
// As the check of a section's edit goes out, the section the edit gives if
// the check flags nothing is known, and with it the request the next pass
// would make for that section: that request goes ahead. After the review,
// a section with findings gets its audit sent ahead, any other its
// coherence edit (when it would get one); after the audit, the coherence
// edit. Once the coherence pass has settled every section or has its check
// out, the fixed lists and the framing, which read the sections as that
// pass leaves them, go ahead as well. A guess reads the other sections as
// the pass that makes it began; where it was wrong the next step sends its
// own request, so only a call is lost and no answer changes. Nothing is
// sent ahead once the stop request is seen.
//
// The passes' threads tell it what they know; it only reads the run, and
// sends through the run's direct completer (never the early one). Tags of
// what it sends: kAuditAhead, kCoherenceAhead, kFramingAhead.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "pipeline/common/early_requests.hpp"
#include "pipeline/write/run_values.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kAuditAhead = "audit";
inline constexpr std::string_view kCoherenceAhead = "coherence";
inline constexpr std::string_view kFramingAhead = "framing";

class PassAhead {
 public:
  // `run` is the stage's; `direct` the completer its early one wraps.
  // Requires: all three outlive it.
  PassAhead(const WriteRun& run, Completer& direct, EarlyRequests& early);
  PassAhead(const PassAhead&) = delete;
  PassAhead& operator=(const PassAhead&) = delete;

  // The review of section `index` gives `section` if its check flags
  // nothing; `draft` holds the sections as the review pass began.
  void reviewed(std::size_t index, const WrittenSections& draft,
                const writing::ArticleSection& section);
  // The same for the audit pass.
  void audited(std::size_t index, const WrittenSections& draft,
               const writing::ArticleSection& section);

  // The coherence pass begins with `draft`.
  void cohering(const WrittenSections& draft);
  // Its edit of section `index` gives `section` if its check flags nothing.
  void cohere_checking(std::size_t index, const writing::ArticleSection& section);
  // It has settled section `index` as `section`.
  void cohered(std::size_t index, const writing::ArticleSection& section);

 private:
  // Records one coherence section; the lists and the framing go ahead once
  // every section is known or guessed and one of them only guessed.
  void coherence_known(std::size_t index, const writing::ArticleSection& section, bool guessed);
  void send_framing(WrittenSections guess);

  const WriteRun& run_;
  SendAheadCompleter audit_sender_;
  SendAheadCompleter coherence_sender_;
  SendAheadCompleter framing_sender_;
  const WriteRun audit_run_;
  const WriteRun coherence_run_;
  const WriteRun framing_run_;

  std::mutex mu_;                            // guards the members below
  std::optional<WrittenSections> cohering_;  // the coherence pass's draft, sections replaced
  std::vector<bool> known_;                  // per section: settled or guessed
  bool any_guessed_ = false;
  bool framing_sent_ = false;
};

}  // namespace quillory::pipeline
