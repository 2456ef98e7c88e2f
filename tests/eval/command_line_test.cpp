// The command line: flag lookup, number reading, the mode table, the
// options built from flags or read from a file, and the usage texts.
#include "eval/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillory::eval {
namespace {

using Args = std::vector<std::string>;
using records::AiMode;
using records::HideFaces;

// A value is whatever stands next, even another flag, and the search does not skip values. In
// "--mode --hide off" the mode therefore reads --hide, while hide still reads off. A flag at the
// very end has no value, but an earlier match that has one wins.
TEST(EvalCommandLine, AFlagsValueIsTheArgumentAfterItsFirstMatch) {
  struct Case {
    Args args;
    std::optional<std::string> mode;
    std::optional<std::string> hide;
  };
  const Case cases[] = {
      {{"v.mp4", "--mode"}, std::nullopt, std::nullopt},
      {{"v.mp4", "--mode", "--hide", "off"}, "--hide", "off"},
      {{"v.mp4", "--mode", "cloud", "--mode", "hybrid"}, "cloud", std::nullopt},
      {{"--mode", "cloud"}, "cloud", std::nullopt},  // the first argument is searched too
      {{"v.mp4", "--MODE", "cloud"}, std::nullopt, std::nullopt},
      {{"v.mp4", "--mode", "cloud", "--mode"}, "cloud", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(eval_flag_value(c.args, "--mode"), c.mode);
    EXPECT_EQ(eval_flag_value(c.args, "--hide"), c.hide);
  }
  // "--mode" last gives local; "--mode --hide off": mode local, hide off.
  EXPECT_EQ(options_from_flags(Args{"v", "--mode"}).ai_mode, AiMode::local);
  const auto taken = options_from_flags(Args{"v", "--mode", "--hide", "off"});
  EXPECT_EQ(taken.ai_mode, AiMode::local);
  EXPECT_EQ(taken.hide_faces, HideFaces::off);
}

TEST(EvalCommandLine, ANumberArgumentIsDigitsWithAnOptionalPlus) {
  // 4294967295 is the largest 32-bit unsigned value, and the next number is refused, not wrapped.
  // Blanks, exponents, trailing letters and signs other than one leading plus make the whole
  // argument invalid, so 5a does not read as 5.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"+5", 5},
      {"5", 5},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"007", 7},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"-5", {}},
      {"1e3", {}},
      {"5a", {}},
      {"4294967296", {}},
      {"++5", {}},
      {" 5", {}},
      {"99999999999999999999", {}},
      {"\xd9\xa5", {}},  // an Arabic-Indic five is not an ASCII digit
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_u32_arg(text), value) << text;
}

TEST(EvalCommandLine, TheFirstArgumentChoosesTheMode) {
  EXPECT_EQ(read_command_line(Args{}), EvalCommand(MainUsage{}));
  // A first argument that starts with two dashes gives the usage, even when a source follows
  // later. A single dash is a source.
  EXPECT_EQ(read_command_line(Args{"--data", "d", "https://example.com/v"}),
            EvalCommand(MainUsage{}));
  EXPECT_EQ(read_command_line(Args{"--"}), EvalCommand(MainUsage{}));
  // The mode words are matched in exact lower case, so PDF and Rerun are sources to run. Without
  // --data the folder is the default one.
  for (const char* source : {"-", "PDF", "Rerun", "x"}) {
    auto command = read_command_line(Args{source});
    ASSERT_TRUE(std::holds_alternative<RunArgs>(command)) << source;
    EXPECT_EQ(std::get<RunArgs>(command).source, source);
    EXPECT_EQ(std::get<RunArgs>(command).data_dir, "/tmp/quillory-eval");
  }
  EXPECT_EQ(std::get<RunArgs>(read_command_line(Args{"v", "--data", "/d"})).data_dir, "/d");

  // A stop without an error carries just the usage text; the stops for the options file have a
  // message of their own.
  const EvalStop rerun{std::string(kRerunUsage), std::nullopt};
  EXPECT_EQ(read_command_line(Args{"rerun"}), EvalCommand(rerun));
  EXPECT_EQ(read_command_line(Args{"rerun", "d"}), EvalCommand(rerun));
  // The value after the id is optional and defaults to write. The extra word behind outline is
  // ignored.
  EXPECT_EQ(read_command_line(Args{"rerun", "d", "id"}),
            EvalCommand(RerunArgs{"d", "id", "write"}));
  EXPECT_EQ(read_command_line(Args{"rerun", "d", "id", "outline", "more"}),
            EvalCommand(RerunArgs{"d", "id", "outline"}));

  EXPECT_EQ(read_command_line(Args{"replay"}),
            EvalCommand(EvalStop{std::string(kReplayUsage), std::nullopt}));
  // The first "--words" decides; what does not read as a number gives 2500.
  const std::pair<Args, std::uint32_t> replays[] = {
      {{"replay", "p"}, 2500},
      {{"replay", "p", "--words", "+3000"}, 3000},
      {{"replay", "p", "--words", "-5"}, 2500},
      {{"replay", "p", "--words", "1e3"}, 2500},
      {{"replay", "p", "--words"}, 2500},
      {{"replay", "p", "--words", "+900", "--words", "5"}, 900},
      {{"replay", "p", "--words", "x", "--words", "5"}, 2500},
  };
  for (const auto& [args, words] : replays) {
    EXPECT_EQ(read_command_line(args), EvalCommand(ReplayArgs{args[1], words}))
        << ::testing::PrintToString(args);
  }

  EXPECT_EQ(read_command_line(Args{"pdf", "p"}),
            EvalCommand(EvalStop{std::string(kPdfUsage), std::nullopt}));
  EXPECT_EQ(read_command_line(Args{"pdf", "p", "o.pdf"}), EvalCommand(PdfArgs{"p", "o.pdf"}));
}

// "export": the folder, a known format, the output wherever it stands among
// the flags; a missing part or an unknown layout gives its usage.
TEST(EvalCommandLine, TheExportMode) {
  using exports::MarkdownLayout;
  struct Case {
    Args args;
    ExportArgs read;
  };
  // --embed-pictures takes no value: in the third row the --format behind it is still read as a
  // flag. A word after the folder that is neither a flag nor a flag's value is the output, such as
  // out in the first two rows. Rows without --layout expect the plain one.
  for (const Case& c : std::vector<Case>{
           {{"export", "p", "--format", "md", "out"}, {"p", ExportFormat::markdown, "out"}},
           {{"export", "p", "out", "--format", "html", "--embed-pictures"},
            {"p", ExportFormat::html, "out", MarkdownLayout::plain, true}},
           {{"export", "p", "--embed-pictures", "--format", "pictures", "o"},
            {"p", ExportFormat::pictures, "o", MarkdownLayout::plain, true}},
           {{"export", "p", "--layout", "jekyll_post", "--format", "md", "site"},
            {"p", ExportFormat::markdown, "site", MarkdownLayout::jekyll_post}},
           {{"export", "p", "--format", "pdf", "a.pdf"}, {"p", ExportFormat::pdf, "a.pdf"}},
           {{"export", "p", "--format", "social", "post.txt", "--platform", "x_thread"},
            {.project_dir = "p",
            .format = ExportFormat::social,
            .output = "post.txt",
            .platform = exports::SocialPlatform::x_thread}},
           {{"export", "p", "--format", "social", "post.txt"},
            {"p", ExportFormat::social, "post.txt"}},
       }) {
    EXPECT_EQ(read_command_line(c.args), EvalCommand(c.read)) << ::testing::PrintToString(c.args);
  }
  const EvalCommand usage(EvalStop{std::string(kExportUsage), std::nullopt});
  // In the third row md belongs to --format, so no output is left. In the seventh a flag stands
  // where the folder should be. Unknown names for format, platform and layout stop the command,
  // unlike an unknown --mode or --hide, which falls back to a default.
  for (const Args& args :
       std::vector<Args>{{"export"},
                         {"export", "p", "out"},
                         {"export", "p", "--format", "md"},
                         {"export", "p", "--format", "tweet", "out"},
                         {"export", "p", "--format", "social", "o", "--platform", "mastodon"},
                         {"export", "p", "--format", "social", "o", "--platform", "x_post\""},
                         {"export", "--format", "md", "out"},
                         {"export", "p", "--format", "md", "o", "--layout", "x"}}) {
    EXPECT_EQ(read_command_line(args), usage) << ::testing::PrintToString(args);
  }
}

TEST(EvalCommandLine, TheUsageTexts) {
  // The size is fixed to the byte, so a change of wording that alters the length has to change
  // this number too. The --options flag is accepted, as the file tests show, but the text does not
  // mention it.
  EXPECT_EQ(kMainUsage.size(), 130u);
  EXPECT_TRUE(kMainUsage.ends_with("[--words 2500]\n"));
  EXPECT_EQ(kMainUsage.find("--options"), std::string_view::npos);
}

TEST(EvalCommandLine, OptionsFromFlagsFieldByField) {
  const records::JobOptions defaults = options_from_flags(Args{"v"});
  // The fields not named here keep the defaults of JobOptions itself, so the comparison also
  // covers what no flag has set.
  const records::JobOptions expected_defaults{.ai_mode = AiMode::local,
                                              .format = records::ArticleFormat::long_form,
                                              .style = records::ArticleStyle::tutorial,
                                              .density = records::FrameDensity::medium,
                                              .content_type = records::ContentType::seo,
                                              .depth = records::Depth::fast,
                                              .hide_faces = HideFaces::blur,
                                              .own_video = true};
  EXPECT_EQ(defaults, expected_defaults);

  // Starting from the expected defaults, just the fields with a flag change. The keyword loses its
  // outer blanks, and the blanks and tab inside become one blank. The plus in +1800 is accepted,
  // as in parse_u32_arg.
  auto command = read_command_line(Args{"v", "--mode", "hybrid", "--hide", "logo", "--lang", "de",
                                        "--keyword", "  sour \t dough  ", "--words", "+1800"});
  ASSERT_TRUE(std::holds_alternative<RunArgs>(command));
  records::JobOptions expected = expected_defaults;
  expected.ai_mode = AiMode::hybrid;
  expected.hide_faces = HideFaces::logo;
  expected.output_language = "de";
  expected.focus_keyword = "sour dough";  // normalised
  expected.target_words = 1800;
  EXPECT_EQ(std::get<RunArgs>(command).options, expected);

  struct Case {
    const char* mode;
    AiMode ai;
    const char* hide;
    HideFaces faces;
  };
  // Names are compared with case, so Cloud and OFF are unknown and give local and blur, not an
  // error.
  for (const Case& c : {Case{"cloud", AiMode::cloud, "off", HideFaces::off},
                        Case{"Cloud", AiMode::local, "OFF", HideFaces::blur},
                        Case{"remote", AiMode::local, "none", HideFaces::blur}}) {
    const auto options = options_from_flags(Args{"v", "--mode", c.mode, "--hide", c.hide});
    EXPECT_EQ(options.ai_mode, c.ai) << c.mode;
    EXPECT_EQ(options.hide_faces, c.faces) << c.hide;
  }
  // A bad number leaves target_words unset. The replay mode differs, as it puts 2500 in its place.
  for (const char* bad : {"-5", "1e3", "4294967296", "many"})
    EXPECT_EQ(options_from_flags(Args{"v", "--words", bad}).target_words, std::nullopt) << bad;
}

// Each read goes through the full command line, with a source and --options in front of the flags
// under test. file_ is built from dir_, so dir_ has to be declared first.
class EvalOptionsFile : public ::testing::Test {
 protected:
  EvalCommand read_with(const std::string& content, Args flags = {}) {
    quillory::testing::write_file(file_, content);
    Args args{"v", "--options", file_.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    return read_command_line(args);
  }

  quillory::testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "options.json";
};

TEST_F(EvalOptionsFile, TheFilesOptionsWithOnlyModeHideAndOwnVideoFromTheCommandLine) {
  // own_video is false here but true in the result, because the command line sets it whatever the
  // file says. The double blank in the keyword becomes one, so a keyword from the file is
  // normalised like one from a flag.
  const std::string file = R"({"ai_mode":"local","format":"summary","style":"opinion",
      "density":"high","language":"fr","output_language":"fr","target_words":700,
      "focus_keyword":"pain  au levain","hide_faces":"logo","own_video":false,"depth":"thorough"})";
  // Blanks and line ends after the JSON are accepted. Of these flags just --mode takes effect: de,
  // other and 90 lose to the file's fr, pain au levain and 700.
  auto command = read_with(file + "\n\t \r\n", {"--mode", "cloud", "--lang", "de", "--keyword",
                                                "other", "--words", "90"});
  ASSERT_TRUE(std::holds_alternative<RunArgs>(command));
  const records::JobOptions& options = std::get<RunArgs>(command).options;
  records::JobOptions expected{.ai_mode = AiMode::cloud,
                               .format = records::ArticleFormat::summary,
                               .style = records::ArticleStyle::opinion,
                               .density = records::FrameDensity::high,
                               .language = "fr",
                               .output_language = "fr",
                               .target_words = 700,
                               .focus_keyword = "pain au levain",
                               .depth = records::Depth::thorough,
                               .hide_faces = HideFaces::logo,
                               .own_video = true};
  EXPECT_EQ(options, expected);

  // --hide replaces the file's logo. Without --mode the result is local, which is what the file
  // holds.
  auto hidden = read_with(file, {"--hide", "off"});
  EXPECT_EQ(std::get<RunArgs>(hidden).options.hide_faces, HideFaces::off);
  EXPECT_EQ(std::get<RunArgs>(hidden).options.ai_mode, AiMode::local);
}

TEST_F(EvalOptionsFile, ABadOrMissingFileIsAFatalStop) {
  const std::string one =
      R"({"ai_mode":"cloud","format":"long_form","style":"tutorial","density":"low"})";
  auto two = read_with(one + "\n" + one);
  ASSERT_TRUE(std::holds_alternative<EvalStop>(two));
  const EvalStop& stop = std::get<EvalStop>(two);
  EXPECT_EQ(stop.message, "options must be a JobOptions json");
  EXPECT_TRUE(
      stop.text().starts_with("options must be a JobOptions json: trailing characters at line 2"))
      << stop.text();

  // Valid JSON that lacks needed fields ends in the same message as text with something left over.
  auto missing_field = read_with(R"({"ai_mode":"cloud"})");
  ASSERT_TRUE(std::holds_alternative<EvalStop>(missing_field));
  EXPECT_EQ(std::get<EvalStop>(missing_field).message, "options must be a JobOptions json");

  // A file that cannot be read has its own message, so it can be told from a file with bad
  // content.
  auto unreadable = read_command_line(Args{"v", "--options", (dir_ / "absent.json").string()});
  ASSERT_TRUE(std::holds_alternative<EvalStop>(unreadable));
  EXPECT_EQ(std::get<EvalStop>(unreadable).message, "options file");
  EXPECT_TRUE(std::get<EvalStop>(unreadable).error.has_value());
}

}  // namespace
}  // namespace quillory::eval
