/*
 * Checks how the list sections around an article's body are built, from verdicts copied as they
 * stand and from the lists of a model's reply. Items are tidied, filtered and merged, then set in
 * sections whose ids start with "x-"; leading ones are timed at 0 and trailing ones at the end of
 * the last body section. lists_without_model needs no reply, while fixed_lists_to_blocks joins the
 * reply with the verdicts and with lists already held. Whole sections are mostly compared, so a
 * wrong id, time or heading fails as surely as a wrong item.
 */
#include "text/fixed_lists.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace fixed_lists_test {

using Texts = std::vector<std::string>;
using Sections = std::vector<ArticleSection>;
using Verdicts = std::vector<writing::Verdict>;
using records::ContentType;

// Set up before the tests run and shared by them; the headings they expect, such as "Known issues
// and limits", come from these texts.
const writing::FixedTexts& kEnglish = writing::fixed_texts("en");

// Makes a body section with id "s-" plus its heading. The id has to be built first, since the
// heading is moved from on the next line. The warning sets it apart from a list section, which
// starts with none.
ArticleSection body(std::string heading, int64_t start_ms, int64_t end_ms) {
  ArticleSection s;
  s.id = "s-" + heading;
  s.heading = std::move(heading);
  s.start_ms = start_ms;
  s.end_ms = end_ms;
  s.blocks = {Paragraph{"Text."}};
  s.warnings = {"a warning"};
  return s;
}

// Builds the expected value through list_section itself, so these comparisons check which items,
// heading and time were chosen. The fields list_section sets are checked directly at the start of
// the first test.
ArticleSection list_of(std::string id, std::string heading, Texts items, int64_t time_ms) {
  return list_section(id, heading, {List{std::move(items)}}, time_ms);
}

// The first field is the kind and is compared exactly: "Negative" with a capital is neither an
// issue nor anything else the lists use. The uneven spaces in the limitation show that statements
// are tidied on the way into a list.
const Verdicts kVerdicts{{"negative", "Export is slow.", "", 0},
                         {"price", "It costs 9 dollars.", "", 0},
                         {"Negative", "Not an issue.", "", 0},
                         {"limitation", "  No   offline mode. ", "", 0},
                         {"positive", "Fast start.", "", 0}};

TEST(FixedLists, SectionsFromVerdictsAndBodySections) {
  const ArticleSection made = list_section("x-a", "A", {Heading{3, "H"}}, 42);
  EXPECT_EQ(made.id, "x-a");
  EXPECT_EQ(made.start_ms, 42);
  EXPECT_EQ(made.end_ms, 42);
  EXPECT_TRUE(made.warnings.empty());
  // White space inside an item shrinks to one space and asterisks are removed. Items with nothing
  // left, among them "**", are dropped, so six inputs give three items.
  EXPECT_EQ(tidy_list_items({"  a \n b ", "", " \t ", "c", "The guest named it *Bolt*.", "**"}),
            (Texts{"a b", "c", "The guest named it Bolt."}));

  // "negative" and "limitation" both feed the issues list, in the order of the verdicts. The price
  // goes to its own list and the positive verdict to neither.
  EXPECT_EQ(
      issues_list(kVerdicts, 7, kEnglish),
      list_of("x-issues", "Known issues and limits", {"Export is slow.", "No offline mode."}, 7));
  EXPECT_EQ(pricing_list(kVerdicts, 7, "Pricing"),
            list_of("x-pricing", "Pricing", {"It costs 9 dollars."}, 7));
  // No usable item means no section at all, not a section with an empty list. The blank price in
  // the next check gets there through tidying.
  EXPECT_EQ(issues_list(Verdicts{{"Negative", "Capital N.", "", 0}}, 0, kEnglish), std::nullopt);
  EXPECT_EQ(pricing_list(Verdicts{{"price", "   ", "", 0}}, 0, "Pricing"), std::nullopt);

  // Both lists are timed at 90'000, where the last body section ends, not at the start of the
  // article.
  const Sections sections{body("Setup", 0, 61'000), body("Use", 61'500, 90'000)};
  EXPECT_EQ(glance_list(sections, kEnglish),
            list_of("x-glance", "The list at a glance", {"Setup", "Use"}, 90'000));
  EXPECT_EQ(chapters_list(sections, kEnglish),
            list_of("x-chapters", "Chapters", {"00:00 Setup", "01:01 Use"}, 90'000));
  // Without the headings' list numbers: the list has its own order.
  EXPECT_EQ(glance_list(Sections{body("1. Setup", 0, 10), body("3D printing", 10, 20)}, kEnglish),
            list_of("x-glance", "The list at a glance", {"Setup", "3D printing"}, 20));
  EXPECT_EQ(glance_list({}, kEnglish), std::nullopt);
  EXPECT_EQ(chapters_list({}, kEnglish), std::nullopt);
}

TEST(FixedLists, ChapterLineTimes) {
  struct Case {
    int64_t start_ms;
    std::string_view line;
  };
  // Times are cut down to whole seconds, not rounded: 61'500 ms is 61 s, so 01:01. A negative
  // start counts as 0. The hour appears from 3'600'000 ms on and is not padded: 3'723'000 ms is
  // 3723 s, or 1 h, 2 min and 3 s.
  for (const auto& c : std::to_array<Case>({
           {0, "00:00 Intro"},
           {999, "00:00 Intro"},
           {-5'000, "00:00 Intro"},
           {61'500, "01:01 Intro"},
           {3'599'999, "59:59 Intro"},
           {3'600'000, "1:00:00 Intro"},
           {3'723'000, "1:02:03 Intro"},
           {36'000'000, "10:00:00 Intro"},
       })) {
    SCOPED_TRACE(c.start_ms);
    EXPECT_EQ(chapter_line(body("Intro", c.start_ms, c.start_ms)), c.line);
  }
}

TEST(FixedLists, ListsWithoutModelPerContentType) {
  const Sections sections{body("Setup", 0, 10'000), body("Use", 10'000, 20'000)};
  // Returns each list as "id/heading" and checks on the way that it stands at 20'000, the end of
  // the last section.
  auto ids = [&](ContentType type) {
    Texts out;
    for (const ArticleSection& s :
         lists_without_model(type, sections, {kVerdicts, Translating::no}, kEnglish)) {
      EXPECT_EQ(s.start_ms, 20'000);
      out.push_back(s.id + "/" + s.heading);
    }
    return out;
  };
  // The same verdicts give a review its prices only, though they hold issues too; news gets both.
  // The pricing list keeps its id in both types but has a different heading.
  EXPECT_EQ(ids(ContentType::review), Texts{"x-pricing/Pricing"});
  EXPECT_EQ(ids(ContentType::listicle), Texts{"x-glance/The list at a glance"});
  EXPECT_EQ(ids(ContentType::podcast), Texts{"x-chapters/Chapters"});
  EXPECT_EQ(ids(ContentType::news),
            (Texts{"x-issues/Known issues and limits", "x-pricing/Pricing and availability"}));
  for (ContentType none :
       {ContentType::seo, ContentType::how_to, ContentType::course, ContentType::interview}) {
    EXPECT_EQ(ids(none), Texts{});
  }
  // With no body sections there is no end to take the time from, so the list is timed at 0.
  EXPECT_EQ(lists_without_model(ContentType::review, {}, {kVerdicts, Translating::no}, kEnglish)[0]
                .start_ms,
            0);
}

// A translated article copies no statement, which is not the same as a
// video that named no verdict, though neither gives a list of them.
TEST(FixedLists, CopiedVerdictsSayWhyNoneAreCopied) {
  const Sections sections{body("Setup", 0, 10'000)};
  const Verdicts none;
  // The verdicts are held by reference, so each row must name an object that outlives the loop, as
  // kVerdicts and none do.
  struct Case {
    const Verdicts& verdicts;
    Translating translating;
    CopiedVerdicts::Case which;
    Texts lists;
  };
  // Translating is looked at first: the last row has no verdicts either, yet it reports translated
  // and not none_named.
  for (const auto& c : std::to_array<Case>({
           {kVerdicts,
            Translating::no,
            CopiedVerdicts::Case::copied,
            {"x-issues/Known issues and limits", "x-pricing/Pricing and availability"}},
           {none, Translating::no, CopiedVerdicts::Case::none_named, {}},
           {kVerdicts, Translating::yes, CopiedVerdicts::Case::translated, {}},
           {none, Translating::yes, CopiedVerdicts::Case::translated, {}},
       })) {
    SCOPED_TRACE(c.verdicts.size());
    SCOPED_TRACE(static_cast<int>(c.translating));
    const CopiedVerdicts copied(c.verdicts, c.translating);
    EXPECT_EQ(copied.which(), c.which);
    // verdicts() gives the statements only in the copied case. In the translated row it is empty
    // although five were passed in, so code that just walks the list copies nothing by mistake.
    EXPECT_EQ(copied.verdicts().size(),
              c.which == CopiedVerdicts::Case::copied ? c.verdicts.size() : 0u);
    Texts lists;
    for (const ArticleSection& s :
         lists_without_model(ContentType::news, sections, copied, kEnglish))
      lists.push_back(s.id + "/" + s.heading);
    EXPECT_EQ(lists, c.lists);
  }
  EXPECT_EQ(CopiedVerdicts().which(), CopiedVerdicts::Case::none_named);
}

TEST(KeepListItem, FirstPersonUntestedAndPresenterReferences) {
  const auto no = FirstPerson::not_allowed;
  EXPECT_FALSE(keep_list_item(no, {}, "We liked the export", Language::english()));
  EXPECT_TRUE(keep_list_item(FirstPerson::allowed, {}, "We liked the export", Language::english()));
  // Allowing the first person lifts only that rule; an item about what the presenter has not
  // tested is still refused.
  EXPECT_FALSE(keep_list_item(FirstPerson::allowed, {}, "The presenter has not tested sync",
                              Language::english()));
  EXPECT_FALSE(keep_list_item(no, {}, "The presenter likes it", Language::english()));
  // Without any name list an oddly spaced item is not rejoined, so it stays.
  const NameLists none;
  EXPECT_TRUE(keep_list_item(no, none, "Fast export.\nCheap plans.", Language::english()));
  EXPECT_TRUE(keep_list_item(no, none, " Fast export ", Language::english()));
  // One name list, even an empty one: the item must come back byte for byte.
  const NameLists one_empty(1);
  EXPECT_FALSE(keep_list_item(no, one_empty, "Fast export.\nCheap plans.", Language::english()));
  EXPECT_FALSE(keep_list_item(no, one_empty, " Fast export ", Language::english()));
  // Single spaces are what rejoining produces, so this item comes back unchanged and is kept.
  EXPECT_TRUE(keep_list_item(no, one_empty, "Fast export. Cheap plans.", Language::english()));
  // Two spaces after a full stop end a sentence too, so the item is rejoined.
  EXPECT_FALSE(keep_list_item(no, one_empty, "Fast export.  Cheap plans.", Language::english()));
  // "Anna" alone is enough, because the first word of a name counts as the name.
  EXPECT_FALSE(
      keep_list_item(no, {{"Anna", "Berg"}}, "Anna shows the export", Language::english()));
}

// Items over distinct word keys: `shared` of `common`, then `own` others.
std::string words_item(std::size_t shared, std::size_t own, char own_tag) {
  // shared may be at most 12, the number of words in this table.
  static constexpr std::array<std::string_view, 12> kCommon = {"alpha", "bravo",  "cargo", "delta",
                                                               "ember", "fjord",  "grain", "harbor",
                                                               "igloo", "jungle", "kayak", "lemon"};
  std::string out;
  for (std::size_t i = 0; i < shared; ++i) out += std::string(kCommon[i]) + " ";
  for (std::size_t i = 0; i < own; ++i) {
    // The tag keeps the own words of two items apart: words_item(7, 3, 'q') ends in "qaword qbword
    // qcword", which no item with another tag contains.
    out += std::string(1, own_tag) + std::string(1, static_cast<char>('a' + i)) + "word ";
  }
  return std::string(out.substr(0, out.size() - 1));
}

TEST(MergeNearDuplicateItems, SeventyPercentBothWaysWithinOneList) {
  const std::string ten = words_item(10, 0, 'x');
  writing::ExtrasReply reply;
  // An item is dropped when the shared words make up at least 0.7 of both items. The fourth shares
  // 7 with the first, 7/10 one way but 7/11, about 0.64, the other. The two kept items after the
  // first share 6 words with each other, 6/11 and 6/10, so they do not merge either.
  reply.takeaways = {ten, words_item(7, 3, 'q'),  // 0.7 both ways: dropped
                     words_item(7, 0, 'r'),       // 0.7 and 1.0: dropped
                     words_item(7, 4, 's'),       // 0.7 one way, 7/11 the other: kept
                     words_item(6, 4, 't')};      // 0.6: kept
  reply.recap = {ten};                            // another list: kept
  merge_near_duplicate_items(reply, FirstPerson::not_allowed, {}, Language::english());
  EXPECT_EQ(reply.takeaways, (Texts{ten, words_item(7, 4, 's'), words_item(6, 4, 't')}));
  EXPECT_EQ(reply.recap, Texts{ten});
}

// Items too short for a word key are told apart by their text.
TEST(MergeNearDuplicateItems, ItemsWithoutKeysAreComparedByTheirText) {
  writing::ExtrasReply reply;
  // The third item differs from the first only in its full stop and counts as the same text. The
  // earlier one is kept, with its punctuation.
  reply.pros = {"빠릅니다.", "쉽습니다.", "빠릅니다"};
  reply.cons = {"No API.", "Max 100 MB.", "No API"};
  merge_near_duplicate_items(reply, FirstPerson::not_allowed, {}, Language("ko"));
  EXPECT_EQ(reply.pros, (Texts{"빠릅니다.", "쉽습니다."}));
  EXPECT_EQ(reply.cons, (Texts{"No API.", "Max 100 MB."}));
}

TEST(MergeNearDuplicateItems, FiltersThenCutsProsAndCons) {
  writing::ExtrasReply reply;
  // Nine items per list, "a" to "i". Two of them share just "point", one word of two, so they are
  // not merged and only the limits shorten the lists.
  for (char c = 'a'; c < 'a' + 9; ++c) {
    reply.pros.push_back(std::string(1, c) + "strong point");
    reply.cons.push_back(std::string(1, c) + "weak point");
    reply.guest.push_back(std::string(1, c) + "guest point");
  }
  reply.cons.insert(reply.cons.begin(), "I found it slow");  // first person: filtered first
  merge_near_duplicate_items(reply, FirstPerson::not_allowed, {}, Language::english());
  // Pros are cut to 7 and cons to 8, while the guest list has no such limit here. The order
  // matters for the cons: ten items are filtered to nine and then cut to eight. Cutting first
  // would leave only seven after the filter.
  EXPECT_EQ(reply.pros.size(), 7u);
  ASSERT_EQ(reply.cons.size(), 8u);
  EXPECT_EQ(reply.cons[0], "aweak point");
  EXPECT_EQ(reply.guest.size(), 9u);
}

TEST(FixedListsToBlocks, ReviewProsConsWithUnbackedVerdicts) {
  const Sections sections{body("Setup", 0, 10'000), body("Use", 10'000, 20'000)};
  // The first verdict is already said by the con "Export is slow." and is not added, the second
  // has no con and is, and the price is no con at all.
  const Verdicts verdicts{{"negative", "Export is slow on large files.", "", 0},
                          {"limitation", "No offline mode at all.", "", 0},
                          {"price", "It costs 9 dollars.", "", 0}};
  writing::ExtrasReply reply;
  reply.cons = {"  Export is   slow. "};
  reply.best_for = {"Small teams"};
  const FixedLists lists = fixed_lists_to_blocks(ContentType::review, FirstPerson::not_allowed,
                                                 reply, {verdicts, Translating::no}, sections,
                                                 kEnglish, {}, "", Language::english());
  // The reply has no pros, so their sub-heading is left out too and the section opens with the
  // cons.
  EXPECT_EQ(lists.leading,
            (Sections{list_section(
                "x-pros-cons", "Pros and cons at a glance",
                {Heading{3, "What does not"}, List{{"Export is slow.", "No offline mode at all."}}},
                0)}));
  EXPECT_EQ(lists.trailing,
            (Sections{list_section("x-who", "Who is it for?",
                                   {Heading{3, "Who it suits"}, List{{"Small teams"}}}, 20'000)}));

  // With the first person allowed the verdicts are not used to fill up the cons, so only the
  // reply's own item is left.
  const FixedLists own = fixed_lists_to_blocks(ContentType::review, FirstPerson::allowed, reply,
                                               {verdicts, Translating::no}, sections, kEnglish, {},
                                               "", Language::english());
  EXPECT_EQ(own.leading[0].blocks[1], (Block{List{{"Export is slow."}}}));
  // An empty reply gives no lists in that case; the verdicts alone do not start one.
  EXPECT_EQ(fixed_lists_to_blocks(ContentType::review, FirstPerson::allowed, {},
                                  {verdicts, Translating::no}, sections, kEnglish, {}, "",
                                  Language::english()),
            FixedLists{});
}

TEST(FixedListsToBlocks, AVerdictAConSaysOnceTheProductIsFoldedIsNotAdded) {
  const Sections sections{body("Setup", 0, 10'000)};
  const Verdicts verdicts{{"negative", "There is no Pinbox app for Linux yet.", "", 0},
                          {"limitation", "Pinbox has no API.", "", 0},
                          {"negative", "Invite links never expire.", "", 0}};
  writing::ExtrasReply reply;
  reply.cons = {"There is no app for Linux yet.", "No API."};
  // Block 0 is the sub-heading and block 1 the list of cons. Access through at() and std::get
  // throws if that layout changes, so the test fails instead of reading something else.
  const auto cons = [&](std::string_view product) {
    const FixedLists lists = fixed_lists_to_blocks(ContentType::review, FirstPerson::not_allowed,
                                                   reply, {verdicts, Translating::no}, sections,
                                                   kEnglish, {}, product, Language::english());
    return std::get<List>(lists.leading.at(0).blocks.at(1)).items;
  };
  // Leaving out "Pinbox" turns the Linux verdict into the first con word for word and brings the
  // API verdict down to what "No API." says. Only the verdict on invite links is new.
  EXPECT_EQ(cons("Pinbox"),
            (Texts{"There is no app for Linux yet.", "No API.", "Invite links never expire."}));
  // Without the product's name the Linux verdict says more and is added.
  EXPECT_EQ(cons(""), (Texts{"There is no app for Linux yet.", "No API.",
                             "There is no Pinbox app for Linux yet.", "Pinbox has no API.",
                             "Invite links never expire."}));
}

TEST(FoldSectionsRepeatingRequirements, TheRepeatedListGoesWhatElseTheSectionSaysStays) {
  const Texts needs = {"A drill with a 4 mm bit.", "Four 80 mm wood screws."};
  // Neither item equals its requirement exactly: one lacks the full stop, the other says a little
  // more. Both still count as repeats.
  const List repeated{{"A drill with a 4 mm bit", "Four 80 mm wood screws, as in the box."}};
  const Figure tools{"f00002000", "The drill and the screws.", ""};
  const Paragraph wall{"The wall is plasterboard on timber studs."};
  struct Case {
    std::string name;
    std::vector<Block> s1;
    Texts ids;
    std::vector<Block> list_blocks, s1_after;
  };
  // Only a list whose items all repeat requirements goes, along with a sub-heading right above it;
  // one new item, the stud finder, keeps the whole list. When nothing but the figure would remain,
  // the section is removed and the figure moves behind the requirements list, so it is not lost.
  for (const auto& c : std::to_array<Case>({
           {"a paragraph says more",
            {wall, repeated, tools},
            {"x-requirements", "s-Fit", "s-Use"},
            {List{needs}},
            {wall, tools}},
           {"nothing else is left",
            {Heading{3, "Tools"}, repeated, tools},
            {"x-requirements", "s-Use"},
            {List{needs}, tools},
            {}},
           {"a sub-heading over the list goes with it",
            {Heading{3, "Tools"}, repeated, Heading{3, "Wall"}, wall},
            {"x-requirements", "s-Fit", "s-Use"},
            {List{needs}},
            {Heading{3, "Wall"}, wall}},
           {"a list with an item of its own stays",
            {List{{"A drill with a 4 mm bit", "A stud finder."}}},
            {"x-requirements", "s-Fit", "s-Use"},
            {List{needs}},
            {List{{"A drill with a 4 mm bit", "A stud finder."}}}},
       })) {
    SCOPED_TRACE(c.name);
    Sections sections = {list_section("x-requirements", "What you need", {List{needs}}, 0),
                         body("Fit", 0, 10), body("Use", 10, 20)};
    sections[1].blocks = c.s1;
    // Changes the sections in place, which is why the ids and blocks are read from the same vector
    // afterwards.
    fold_sections_repeating_requirements(sections, "Shelf Kit", Language::english());
    Texts ids;
    for (const ArticleSection& s : sections) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(sections[0].blocks, c.list_blocks);
    // Once "Fit" has been removed, index 1 is the "Use" section, so its blocks are compared only
    // while all three are there.
    if (sections.size() == 3) {
      EXPECT_EQ(sections[1].blocks, c.s1_after);
    }
  }
}

TEST(FixedListsToBlocks, PlacesTheListsOfEachContentType) {
  writing::ExtrasReply reply;
  // Each list of the reply gets an item, so a list missing from the result was left out because of
  // the content type and not for want of content.
  for (auto* list : {&reply.pros, &reply.cons, &reply.best_for, &reply.not_for, &reply.objectives,
                     &reply.recap, &reply.takeaways, &reply.mentions, &reply.requirements,
                     &reply.troubleshooting, &reply.guest, &reply.whats_new}) {
    *list = {"An item"};
  }
  const Sections sections{body("Only", 0, 30'000)};
  FixedLists held;
  held.leading = {list_of("x-held", "Held", {"x"}, 0)};
  struct Case {
    ContentType type;
    Texts leading, trailing;
  };
  // Each entry reads "id/heading@start". Order counts: a how-to ends with its troubleshooting and
  // then its recap, and an interview has the guest before the takeaways. A listicle takes none of
  // these lists from the reply.
  for (const auto& c : std::to_array<Case>({
           {ContentType::seo, {"x-takeaways/Key takeaways@0"}, {}},
           {ContentType::review,
            {"x-pros-cons/Pros and cons at a glance@0"},
            {"x-who/Who is it for?@30000"}},
           {ContentType::how_to,
            {"x-requirements/What you need@0"},
            {"x-troubleshooting/Common problems and fixes@30000", "x-recap/Quick recap@30000"}},
           {ContentType::listicle, {}, {}},
           {ContentType::course, {"x-objectives/What you will learn@0"}, {"x-recap/Recap@30000"}},
           {ContentType::podcast,
            {"x-takeaways/Key takeaways@0"},
            {"x-mentions/Mentioned in this episode@30000"}},
           {ContentType::interview,
            {"x-guest/About the guest@0", "x-takeaways/Key takeaways@0"},
            {}},
           {ContentType::news, {"x-new/What is new at a glance@0"}, {}},
       })) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The empty braces stand for no copied verdicts, so what appears comes from the reply or from
    // held.
    const FixedLists lists = fixed_lists_to_blocks(
        c.type, FirstPerson::allowed, reply, {}, sections, kEnglish, held, "", Language::english());
    auto names = [](const Sections& list) {
      Texts out;
      for (const ArticleSection& s : list) {
        EXPECT_EQ(s.start_ms, s.end_ms);
        out.push_back(s.id + "/" + s.heading + "@" + std::to_string(s.start_ms));
      }
      return out;
    };
    // Lists already held come first and stay for every type, even for the listicle, which adds
    // nothing.
    Texts leading{"x-held/Held@0"};
    leading.insert(leading.end(), c.leading.begin(), c.leading.end());
    EXPECT_EQ(names(lists.leading), leading);
    EXPECT_EQ(names(lists.trailing), c.trailing);
  }
}

}  // namespace fixed_lists_test
}  // namespace quillory::text
