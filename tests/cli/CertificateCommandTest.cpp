// The installer's day with vlinstall-cli against the simulated CU: a whole test, the weak seat
// fixed and re-tested alone, a unit exchanged, and the certificate after each step.
#include <gtest/gtest.h>

#include "CliTest.h"
#include "ReportFixture.h"
#include "SteadySite.h"

namespace vl {
namespace {

class CertificateCommand : public CliTest {
 protected:
  // A unit the CU hears at `step` on every channel: 32 is 499 uV, 160 is 16 uV (Weak).
  static sim::UnitConfig Unit(std::uint32_t address, std::uint8_t step) {
    sim::UnitConfig u = test::SteadyUnit(address, 20);
    u.CuLevels = {step, step, step, step};
    u.AudioLevel = u.DataLevel = 32;
    return u;
  }
  void Ok(const std::vector<std::string>& args) {
    const auto run = Cli(args);
    ASSERT_EQ(run.Exit, 0) << testing::PrintToString(args) << "\n" << run.Err;
  }
  // One pass over the units marked "Yes".
  void RunTest() { Ok({"test", "--device", server->DevicePath(), "--time", "00:00:05"}); }
  static void Has(const std::string& text, const std::vector<std::string>& parts) {
    const std::string missing = test::MissingInOrder(text, parts);
    EXPECT_TRUE(missing.empty()) << missing << " missing from\n" << text;
  }
};

TEST_F(CertificateCommand, FixReTestCertify) {
  sim::CuConfig site = test::SteadySite({Unit(1001, 32), Unit(1002, 160), Unit(1003, 32)});
  site.Noise = {184, 184, 184, 184};  // 1 uV
  site.MuteLevels = site.Noise;       // the CU opens for every unit: weak is weak, not muted
  Serve(site);
  for (const auto& [seat, unit] : {std::pair{"1", "1001"}, {"2", "1002"}, {"3", "1003"}})
    Ok({"list", "add", seat, unit});
  const auto certificate = [&](std::vector<std::string> more) {
    more.insert(more.begin(), {"history", "certificate"});
    return Cli(more);
  };
  EXPECT_EQ(certificate({}).Exit, 11) << "nothing archived yet";

  RunTest();  // test 1: seat 2 is weak
  Has(Cli({"list", "--json"}).Out,
      {R"("seat":1,"unit":1001,"test":"Yes",)", R"("verdict":"Pass")",
       R"("seat":2,"unit":1002,"test":"Yes",)", R"("verdict":"Weak")", R"("verdict":"Pass")"});
  EXPECT_EQ(certificate({"--fail-on", "weak"}).Exit, 9);
  Ok({"list", "mark", "--verdict", "weak,fail,not-tested", "yes"});
  Has(Cli({"list", "--json"}).Out,
      {R"("seat":1,"unit":1001,"test":"No")", R"("seat":2,"unit":1002,"test":"Yes")",
       R"("seat":3,"unit":1003,"test":"No")"});

  server->Cu().SetUnit(Unit(1002, 32));  // the antenna moved: seat 2 is strong now
  RunTest();                             // test 2: seat 2 only
  const std::filesystem::path pdf = home / "certificate.pdf";
  auto run = certificate({"--json", "--fail-on", "weak", "--report", pdf.string(), "--report",
                          (home / "certificate.xls").string()});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  Has(run.Out, {R"({"base":1,)", R"("tests":[{"id":1,)", R"({"id":2,)",
                R"({"seat":1,"unit":1001,"verdict":"Pass",)", R"("test":1,)",
                R"({"seat":2,"unit":1002,"verdict":"Pass","reasons":[],)", R"("test":2,)",
                R"({"seat":3,"unit":1003,"verdict":"Pass",)", R"("test":1,)",
                R"("summary":{"pass":3,"weak":0,"fail":0,"not_tested":0,)"});
  Has(test::Output("pdftotext -layout '" + pdf.string() + "' -"),
      {"Venue certificate", "00123456", "Period:", "Tests:", "1 (base), 2",
       "Thresholds:", "Pass 3, Weak 0, Fail 0", "Seat", "Reasons", "1001", "Pass", "1002", "Pass",
       "1003", "Room"});
  EXPECT_GT(std::filesystem::file_size(home / "certificate.xls"), 0u);

  // Seat 3's unit exchanged on the list: nothing is known of the new one yet.
  Ok({"list", "remove", "3"});
  Ok({"list", "add", "3", "1004", "--test", "no"});
  run = certificate({"--fail-on", "fail"});
  EXPECT_EQ(run.Exit, 9) << "Not tested counts as worse than Fail";
  Has(run.Out, {"Tests: 1 (base), 2\n", "Seat  Unit  Verdict     Worst margin", "Reasons\n",
                "   3  1004  Not tested", "unit exchanged (was 1003)\n",
                "Pass 2, Weak 0, Fail 0, Not tested 1\n"});
  server->Cu().SetUnit(Unit(1004, 32));
  Ok({"list", "mark", "--verdict", "not-tested", "yes"});
  RunTest();  // test 3: seat 3 only
  run = certificate({"--json"});
  Has(run.Out,
      {R"x({"seat":3,"unit":1004,"verdict":"Pass","reasons":["unit exchanged (was 1003)"],)x",
       R"("test":3,)", R"("was_unit":1003})"});

  // From test 3 on, only seat 3 was measured; a seat off the list is left out.
  Ok({"list", "remove", "1"});
  run = certificate({"--since", "3"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  Has(run.Out, {"Tests: 3 (base)\n", "   2  1002  Not tested", "   3  1004  Pass",
                "Pass 1, Weak 0, Fail 0, Not tested 1\n"});
  EXPECT_EQ(run.Out.find("1001"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace vl
