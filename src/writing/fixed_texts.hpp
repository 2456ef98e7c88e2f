// The texts the program writes into an article itself, not the model: the
// headings and sub-headings of the fixed "x-" lists and of the FAQ, in each
// of the 33 output languages. English texts are the ones every article had
// before the table; any code outside the 33 gets them too.
//
// Static data; any thread.
#pragma once

#include <array>
#include <string_view>

namespace quillory::writing {

struct FixedTexts {
  std::string_view pros_and_cons;             // "Pros and cons at a glance"
  std::string_view pros;                      // "What works"
  std::string_view cons;                      // "What does not"
  std::string_view who;                       // "Who is it for?"
  std::string_view best_for;                  // "Who it suits"
  std::string_view not_for;                   // "Who should skip it"
  std::string_view pricing;                   // "Pricing"
  std::string_view pricing_and_availability;  // "Pricing and availability"
  std::string_view issues;                    // "Known issues and limits"
  std::string_view glance;                    // "The list at a glance"
  std::string_view chapters;                  // "Chapters"
  std::string_view takeaways;                 // "Key takeaways"
  std::string_view requirements;              // "What you need"
  std::string_view troubleshooting;           // "Common problems and fixes"
  std::string_view quick_recap;               // "Quick recap"
  std::string_view objectives;                // "What you will learn"
  std::string_view recap;                     // "Recap"
  std::string_view mentions;                  // "Mentioned in this episode"
  std::string_view guest;                     // "About the guest"
  std::string_view whats_new;                 // "What is new at a glance"
  std::string_view faq;                       // "Frequently asked questions"
};

// The texts of a two-letter language code as the article stores it ("ja");
// the English ones for any other text.
const FixedTexts& fixed_texts(std::string_view language);

// Every text of a table, in declared order.
std::array<std::string_view, 21> all_texts(const FixedTexts& texts);

// Whether `text` is exactly one of the texts fixed_texts(language) gives.
bool is_fixed_text(std::string_view language, std::string_view text);

}  // namespace quillory::writing
