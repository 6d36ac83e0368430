// The web page of `tessel dump --html`, read as text (the browser test reads
// it in Chromium): for every rule the command names, the page holds the same
// lines as the text dump, needs nothing from outside, and escapes what the
// encoding carries; a failed decode still writes a page, which shows where
// decoding stopped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out;
};

// Runs a shell command line; standard error goes to the output too.
Ran sh(const std::string& line) {
  Ran r;
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DumpHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tessel-html-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string& name) const { return "'" + (dir / name).string() + "'"; }

  fs::path dir;
  const std::string tessel = std::string("'") + TESSEL_CLI + "'";
};

// The rules the command names in its help.
std::vector<std::string> rulesOfTheCommand() {
  const std::string help = sh(std::string("'") + TESSEL_CLI + "' --help").out;
  std::smatch m;
  std::vector<std::string> out;
  if (!std::regex_search(help, m, std::regex("RULES: ([a-z, ]+)\\."))) return out;
  const std::string list = m[1];
  const std::regex word("[a-z]+");
  for (std::sregex_iterator it(list.begin(), list.end(), word), end; it != end; ++it)
    out.push_back(it->str());
  return out;
}

std::vector<std::string> all(const std::string& text, const std::regex& re) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST_F(DumpHtml, HoldsTheLinesOfTheTextDumpUnderEveryRule) {
  const std::vector<std::string> rules = rulesOfTheCommand();
  ASSERT_FALSE(rules.empty());
  std::set<std::string> rendered;
  // The personnel record, and an envelope with an open type and a CONTAINING value.
  for (const auto& [type, vid] : {std::pair{"PersonnelRecord", "1"}, std::pair{"Envelope", "5"}}) {
    for (const std::string& rule : rules) {
      SCOPED_TRACE(std::string(type) + " in " + rule);
      const std::string enc = at(rule + ".enc");
      // A rule this build lacks cannot encode; it has no page to check.
      if (sh(tessel + " value " + vid + " --to " + rule + " -o " + enc).status != 0) continue;
      const Ran text = sh(tessel + " dump " + type + " --rules " + rule + " -i " + enc);
      ASSERT_EQ(text.status, 0) << text.out;
      const Ran html = sh(tessel + " dump " + type + " --rules " + rule + " -i " + enc + " --html -o " + at("p.html"));
      ASSERT_EQ(html.status, 0) << html.out;
      const std::string page = slurp(dir / "p.html");
      rendered.insert(rule);

      // Self-contained: styles and script inline, nothing fetched.
      EXPECT_NE(page.find("<style>"), std::string::npos);
      EXPECT_NE(page.find("<script>"), std::string::npos);
      EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)\s*=|url\(|@import)")));

      // The rows are the text dump's lines, range for range, in order.
      std::vector<std::string> lines = all(text.out, std::regex(R"((?:^|\n)(\[\d+,\d+\)))"));
      std::vector<std::string> rows = all(page, std::regex(R"(<span class="rng">(\[\d+,\d+\)))"));
      ASSERT_GE(rows.size(), lines.size());
      rows.resize(lines.size());
      EXPECT_EQ(rows, lines);
    }
  }
  for (const char* built : {"ber", "der", "uper", "aper", "oer", "jer"}) EXPECT_TRUE(rendered.count(built)) << built;
}

TEST_F(DumpHtml, AFailedDecodeWritesThePageAndFails) {
  // The unaligned-PER record cut after 20 octets: decoding stops in the title.
  ASSERT_EQ(sh(tessel + " value 1 --to uper --hex -o " + at("full.hex")).status, 0);
  const std::string cut = slurp(dir / "full.hex").substr(0, 40);
  const Ran r = sh("echo " + cut + " | " + tessel + " dump PersonnelRecord --rules uper --hex --html -o " + at("p.html"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot decode PersonnelRecord"), std::string::npos) << r.out;
  const std::string page = slurp(dir / "p.html");
  EXPECT_NE(page.find("id=\"error\">cannot decode PersonnelRecord"), std::string::npos);
  EXPECT_NE(page.find("decoding stopped at bit 119"), std::string::npos);
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(class="row field unfinished"[^>]*><span class="rng">\[\d+,119\)</span><span class="nm">title</span>)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(class="c stop[^"]*" data-i="119")")));
}

TEST_F(DumpHtml, EscapesWhatTheEncodingCarries) {
  // A string and a text encoding both full of markup.
  const std::string value = R"({"text": "<script>alert(1)</script> & \"q\""})";
  std::ofstream(dir / "m.json") << value;
  for (const std::string rule : {"ber", "jer"}) {
    SCOPED_TRACE(rule);
    ASSERT_EQ(sh(tessel + " convert Message --from jer --to " + rule + " -i " + at("m.json") + " -o " + at("m.enc")).status, 0);
    const Ran r = sh(tessel + " dump Message --rules " + rule + " -i " + at("m.enc") + " --html -o " + at("p.html"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string page = slurp(dir / "p.html");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  }
}

TEST_F(DumpHtml, TakesOneOutputFormat) {
  ASSERT_EQ(sh(tessel + " value 1 --to ber -o " + at("r.ber")).status, 0);
  EXPECT_EQ(sh(tessel + " dump PersonnelRecord --rules ber -i " + at("r.ber") + " --json --html").status, 2);
  // -o takes the text and JSON dumps too.
  ASSERT_EQ(sh(tessel + " dump PersonnelRecord --rules ber -i " + at("r.ber") + " --json -o " + at("d.json")).status, 0);
  EXPECT_EQ(slurp(dir / "d.json").rfind("{\"type\":\"PersonnelRecord\"", 0), 0u);
}

}  // namespace
