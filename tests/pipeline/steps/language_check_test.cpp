// The language check of written parts: what a judge reads and when it
// stands by another language (a scripted identifier), the sentences it
// gives the model and the reader, CLD2 on a Polish article with one
// English section, and the one repair turn of the FAQ call.
#include "pipeline/steps/language_check.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/scripted_completer.hpp"
#include "pipeline/steps/faq.hpp"

namespace quillory::pipeline {
namespace {

using text::IdentifiedLanguages;

// Answers every text with one scripted result and keeps what it was given.
class ScriptedIdentifier final : public text::LanguageIdentifier {
 public:
  explicit ScriptedIdentifier(IdentifiedLanguages answer) : answer_(std::move(answer)) {}
  IdentifiedLanguages identify(std::string_view text) const override {
    seen.emplace_back(text);
    return answer_;
  }
  // Mutable because identify() is const in the interface, yet the tests must see which texts
  // reached it. An empty list proves that the judge decided without asking.
  mutable std::vector<std::string> seen;

 private:
  IdentifiedLanguages answer_;
};

// Letters enough to be judged: 130 ASCII letters in words.
std::string long_text() {
  // The trailing space matters: callers append quotes or code straight after it, and one test
  // compares the remaining text byte by byte, spaces included.
  std::string out;
  for (int i = 0; i < 26; ++i) out += "words ";
  return out;
}

// The judge is asked for Polish throughout. It names the leading language only if the result is
// marked reliable, the program writes that language, and Polish has too small a share.
TEST(LanguageJudge, StandsByAnotherLanguageOnlyWhenSure) {
  struct Case {
    std::string label;
    IdentifiedLanguages found;
    std::optional<std::string> other;
  };
  // Each result is a list of languages with their percentages, then the reliable flag. The two
  // mixed rows fix the limit: Polish at 20 percent is enough to accept the text, at 19 percent the
  // judge answers "en".
  const Case cases[] = {
      {"reliably English", {{{"en", 97}}, true}, "en"},
      {"English, unsure", {{{"en", 97}}, false}, std::nullopt},
      {"the asked language", {{{"pl", 99}}, true}, std::nullopt},
      {"Polish holds a fifth", {{{"en", 78}, {"pl", 20}}, true}, std::nullopt},
      {"Polish holds less", {{{"en", 80}, {"pl", 19}}, true}, "en"},
      {"a language the program does not write", {{{"ms", 95}}, true}, std::nullopt},
      {"nothing found", {{}, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ScriptedIdentifier identifier(c.found);
    EXPECT_EQ(LanguageJudge(identifier, "pl").other_language(long_text()), c.other);
  }
}

// Script and variant tags must not count as another language. "zh-Hant" satisfies a request for
// "zh", and "nn" satisfies "no".
TEST(LanguageJudge, ComparesLanguagesNotSubtags) {
  const ScriptedIdentifier traditional({{{"zh-Hant", 99}}, true});
  EXPECT_EQ(LanguageJudge(traditional, "zh").other_language(long_text()), std::nullopt);
  const ScriptedIdentifier nynorsk({{{"nn", 99}}, true});
  EXPECT_EQ(LanguageJudge(nynorsk, "no").other_language(long_text()), std::nullopt);
  // The answer is the program's own code for the language: the identifier said "nn", but the judge
  // returns "no".
  EXPECT_EQ(LanguageJudge(nynorsk, "da").other_language(long_text()), "no");
}

// The judge first strips quotations and code, then counts the letters left, and only then asks the
// identifier. The scripted answer is a sure "en" each time, so any nullopt here comes from those
// earlier steps.
TEST(LanguageJudge, ReadsNeitherQuotesNorCodeNorShortTexts) {
  const ScriptedIdentifier identifier({{{"en", 99}}, true});
  const LanguageJudge judge(identifier, "pl");
  // Short: a title, a name, a caption. 119 bytes of letters are too few.
  EXPECT_EQ(judge.other_language("Pinbox Pro"), std::nullopt);
  // The string is 134 bytes long, but only its 119 letters count. If digits, spaces or marks
  // counted too, it would pass the length that long_text() reaches with 130 letters.
  EXPECT_EQ(judge.other_language(std::string(119, 'a') + " 1234567890 !!!"), std::nullopt);
  // What is quoted or code does not count toward the length either.
  EXPECT_EQ(judge.other_language("Kliknij „" + long_text() + "“ i `" + long_text() + "`."),
            std::nullopt);
  // Of the last text only "Kliknij" and "i" remain, 8 letters, although 260 more stand inside the
  // quotation and the code span. None of the three texts may cost a call to the identifier.
  EXPECT_TRUE(identifier.seen.empty());

  // Five ways of marking quotes or code in one text. The apostrophe in "don’t" is the same
  // character that can close a quotation, and must not be taken for one.
  EXPECT_EQ(judge.other_language(long_text() + "„Share board” «x» `npm i` \"y\" 「z」 don’t"),
            "en");
  ASSERT_EQ(identifier.seen.size(), 1u);
  // Each of the five spans is cut out with its marks, and nothing is put in its place. The five
  // spaces that followed them stay, hence the run of five before "don’t".
  EXPECT_EQ(identifier.seen[0], long_text() + "     don’t");
}

TEST(LanguageJudge, WithoutALanguageJudgesNothing) {
  // A default-constructed judge must be callable and answer nullopt, so callers need no separate
  // check for a missing language.
  EXPECT_EQ(LanguageJudge().other_language(long_text()), std::nullopt);
  EXPECT_EQ(LanguageJudge::of(std::nullopt)
                .other_language(
                    "The tool saves the project to the cloud and shares it with the whole team. It "
                    "costs twelve dollars a month, and the first two weeks are free."),
            std::nullopt);
}

// All wrong parts are gathered into one problem string, and its grammar follows their number: "is"
// and "it" for one part, "are" and "them" for several.
TEST(WrongLanguageProblems, NameThePartsAndTheLanguageAsked) {
  const ScriptedIdentifier identifier({{{"en", 99}}, true});
  const LanguageJudge judge(identifier, "pl");
  // The title is too short to be judged, so it is not named although the identifier would call it
  // English. The sentence therefore takes its singular form.
  const std::vector<WrittenPart> one = {{"the section", long_text()}, {"the title", "Pinbox"}};
  EXPECT_EQ(wrong_language_problems(judge, one),
            std::vector<std::string>{
                "the section is written in English, but the article is in Polish: write it in "
                "Polish, keeping names, code and quotations as they are"});
  const std::vector<WrittenPart> three = {
      {"the summary", long_text()}, {"the intro", long_text()}, {"the FAQ", long_text()}};
  // Three wrong parts still give one problem, with commas between the names and "and" before the
  // last.
  const std::vector<std::string> problems = wrong_language_problems(judge, three);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0],
            "the summary, the intro and the FAQ are written in English, but the article is in "
            "Polish: write them in Polish, keeping names, code and quotations as they are");
  // The predicate recognises the problem by its text alone, so its test and the wording above have
  // to change together.
  EXPECT_TRUE(is_wrong_language_problem(problems[0]));
  EXPECT_FALSE(is_wrong_language_problem("these numbers appear nowhere in the material: 12"));
  EXPECT_EQ(wrong_language_problems(LanguageJudge(), three), std::vector<std::string>{});
}

writing::ArticleSection section_of(std::string heading, std::vector<writing::Block> blocks) {
  writing::ArticleSection s;
  // Every section gets the same id. That is enough here, because the warnings name a section by
  // its heading.
  s.id = "s";
  s.heading = std::move(heading);
  s.blocks = std::move(blocks);
  return s;
}

// CLD2 itself: a Polish article whose second section the writer left in
// English. Names, a quoted English button and a quote block stay Polish.
TEST(WrongLanguageWarnings, NameEachPartStillInAnotherLanguage) {
  writing::Article article;
  article.language = "pl";
  article.summary = "Pinbox";
  article.intro =
      "Pinbox to menedżer zakładek dla małych zespołów. Zapisuje linki, notatki i pliki na "
      "tablicach, które cały zespół może otworzyć w przeglądarce, w systemie Windows i na Macu.";
  article.sections = {
      section_of("Udostępnianie tablicy",
                 {writing::Paragraph{"Otwórz tablicę, którą chcesz udostępnić, i kliknij "
                                     "przycisk „Share board”. Wybierz rolę Viewer albo Editor, "
                                     "a potem skopiuj link i wyślij go współpracownikom."},
                  writing::Quote{"Sharing is the part of Pinbox I like best, to be honest, "
                                 "because it takes four clicks and nobody needs an account.",
                                 5000}}),
      section_of("Limits of the free plan",
                 {writing::Paragraph{"The free plan ends at three boards, and every file may "
                                     "be at most 100 MB. Pinbox asks you to upgrade as soon as "
                                     "you create a fourth board, and the upload of a longer "
                                     "screen recording fails."}}),
  };
  article.conclusion =
      "Pinbox poleca się małym zespołom, które zbierają linki w jednym miejscu. Brakuje jednak "
      "API i aplikacji na Linuksa, a darmowy plan kończy się na trzech tablicach.";
  // From here the real identifier does the judging, so the texts above must be long and plain
  // enough for it to be sure. The summary "Pinbox" is too short to be judged at all.
  const LanguageJudge judge = LanguageJudge::of("pl");
  // Exactly one warning is expected. The first section passes although it holds an English button
  // name and an English quote block.
  EXPECT_EQ(wrong_language_warnings(judge, article),
            std::vector<std::string>{"The section \"Limits of the free plan\" is written in "
                                     "English, not in Polish: translate it before publishing."});
  // With the introduction in English too, two parts are wrong. Unlike the problems for the model,
  // warnings come one per part, and the introduction stands before the sections.
  article.intro =
      "Pinbox is a bookmark manager for small teams. It saves links, notes and files on boards "
      "that the whole team can open in the browser, on Windows and on a Mac.";
  EXPECT_EQ(wrong_language_warnings(judge, article).front(),
            "The introduction is written in English, not in Polish: translate it before "
            "publishing.");
}

std::string faq_reply(const std::vector<std::pair<std::string, std::string>>& items) {
  // Starting from an explicit array keeps an empty list as [] in the reply; a default json value
  // would be written as null.
  nlohmann::json faq = nlohmann::json::array();
  for (const auto& [q, a] : items) faq.push_back({{"question", q}, {"answer", a}});
  return nlohmann::json{{"faq", faq}}.dump();
}

// The FAQ call's one repair turn names the language asked for, and the
// answer it brings is the one taken.
TEST(FaqLanguage, AnAnswerInAnotherLanguageGetsTheRepairTurn) {
  // The completer hands out its replies in order: the English FAQ answers the first request, the
  // Polish one the repair request.
  ScriptedCompleter completer;
  completer.replies.push_back(reply_text(faq_reply(
      {{"How large may a file be in Pinbox?",
        "Every file may be at most 100 MB, on every plan, so a long screen recording does not "
        "upload."},
       {"Does Pinbox have an app for Linux?",
        "No, there is no app for Linux yet; Pinbox runs in the browser, on Windows and on a "
        "Mac."}})));
  const std::vector<std::pair<std::string, std::string>> polish = {
      {"Jak duży może być plik w Pinbox?",
       "Każdy plik może mieć najwyżej 100 MB w każdym planie, więc dłuższe nagranie ekranu się "
       "nie wgrywa."},
      {"Czy Pinbox ma aplikację na Linuksa?",
       "Nie, aplikacji na Linuksa jeszcze nie ma; Pinbox działa w przeglądarce, w systemie "
       "Windows i na Macu."}};
  completer.replies.push_back(reply_text(faq_reply(polish)));
  records::JobOptions options;
  writing::Article article;
  article.language = "pl";
  article.title = "Pinbox";
  article.sections = {section_of("Pliki", {writing::Paragraph{"Każdy plik ma limit 100 MB."}})};

  // The judge is passed in with the call. It is what turns a reply that is well formed but English
  // into a problem worth a second request.
  auto asked =
      ask_faq_items(completer, options, article, text::Translating::yes, LanguageJudge::of("pl"));
  ASSERT_TRUE(asked) << asked.error().text();
  ASSERT_EQ(completer.requests.size(), 2u);
  // The problem is the last message of the second request, so the model reads it after everything
  // said before.
  const std::string repair = message_text(completer.requests[1].second.messages.back());
  EXPECT_NE(repair.find("the FAQ is written in English, but the article is in Polish: write it "
                        "in Polish"),
            std::string::npos)
      << repair;
  ASSERT_TRUE(asked->items);
  ASSERT_EQ(asked->items->size(), 2u);
  // The Polish question shows that the second reply replaced the first rather than being added to
  // it; the count of two above says the same.
  EXPECT_EQ((*asked->items)[0].question, polish[0].first);
}

}  // namespace
}  // namespace quillory::pipeline
