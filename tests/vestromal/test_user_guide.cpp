// tests/vestromal/test_user_guide.cpp — the user's guide stays true to the programs: every word
// of KALMORT's directive table, read from the source of the table itself, has its row in the
// directive reference of docs/kalmort.md; the walkthrough's commands, taken from
// docs/walkthrough.md, run as written from the published structure to a relaxed crystal; and the
// worked example of docs/own_molecule.md runs as written and gives what that page says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(EXAMPLES_DIR).parent_path();

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directive words of the table's initialiser in minimiser/input/directive_table.cpp.
std::vector<std::string> directive_words() {
  const std::string source = text_of(kSource / "minimiser" / "input" / "directive_table.cpp");
  const std::size_t begin = source.find("kIcode = {");
  const std::size_t end = source.find("};", begin);
  std::vector<std::string> words;
  const std::string table = source.substr(begin, end - begin);
  for (std::size_t open = table.find('"'); open != std::string::npos; open = table.find('"', open + 1)) {
    const std::size_t close = table.find('"', open + 1);
    words.push_back(table.substr(open + 1, close - open - 1));
    open = close;
  }
  return words;
}

TEST(UserGuide, EveryDirectiveHasItsRowInTheReference) {
  const std::vector<std::string> words = directive_words();
  ASSERT_EQ(words.size(), 62u);  // 61 directives and the blank entry
  const std::string guide = text_of(kSource / "docs" / "kalmort.md");
  const std::string reference = guide.substr(guide.find("## Directive reference"));
  int rows = 0;
  for (const std::string& w : words) {
    if (w == "    ") continue;
    SCOPED_TRACE(w);
    EXPECT_NE(reference.find("\n| `" + w + "` |"), std::string::npos);
    ++rows;
  }
  EXPECT_EQ(rows, 61);
}

// The shell commands of the fenced blocks between the markers `<!-- NAME:begin -->` and
// `<!-- NAME:end -->` of a page of the guide.
std::string guide_commands(const std::string& page, const std::string& name) {
  const std::string guide = text_of(kSource / "docs" / page);
  const std::size_t begin = guide.find("<!-- " + name + ":begin -->");
  const std::size_t end = guide.find("<!-- " + name + ":end -->");
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  if (begin == std::string::npos || end == std::string::npos) return "";
  std::istringstream in(guide.substr(begin, end - begin));
  std::string commands;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside && line == "```sh";
      continue;
    }
    if (inside) commands += line + "\n";
  }
  return commands;
}

std::string walkthrough_commands() { return guide_commands("walkthrough.md", "walkthrough"); }

// A fresh, empty directory for one run of a page's commands.
fs::path fresh_directory(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs COMMANDS with sh in DIR as a user does: the two programs on the PATH, EXAMPLES naming
// the examples, one thread. The output goes to LOG in DIR; returns the exit status.
int run_commands(const fs::path& dir, const std::string& commands, const std::string& log) {
  std::ofstream(dir / "commands.sh") << "set -e\n" << commands;
  const std::string path = fs::path(VESTROMAL_BIN).parent_path().string() + ":" +
                           fs::path(KALMORT_BIN).parent_path().string() + ":" + std::getenv("PATH");
  const std::string run = "cd '" + dir.string() + "' && PATH='" + path + "' EXAMPLES='" + EXAMPLES_DIR +
                          "' OMP_NUM_THREADS=1 sh commands.sh > " + log + " 2>&1";
  return std::system(run.c_str());
}

TEST(UserGuide, WalkthroughRunsAsWritten) {
  const std::string commands = walkthrough_commands();
  ASSERT_NE(commands.find("vestromal"), std::string::npos);
  ASSERT_NE(commands.find("kalmort < aspirin.dmain"), std::string::npos);
  const fs::path dir = fresh_directory("walkthrough");
  const int status = run_commands(dir, commands, "walkthrough.log");
  ASSERT_EQ(status, 0) << text_of(dir / "walkthrough.log");
  const std::string log = text_of(dir / "walkthrough.log");
  // Step 2 shows the labels the axes are written with; step 6 the relaxed cell.
  EXPECT_NE(log.find("C_W3_1____4____    C2"), std::string::npos) << log;
  EXPECT_NE(log.find("C_W3_3____8____    C7"), std::string::npos) << log;
  EXPECT_NE(log.find("C_W3_4____9____    C1"), std::string::npos) << log;
  EXPECT_NE(log.find("     Final =>"), std::string::npos) << log;
  const std::string summary = text_of(dir / "fort.12");
  EXPECT_NE(summary.find(" Valid minimisation - converged on"), std::string::npos) << summary;
  fs::remove_all(dir);
}

// The guide says that a SHELX file's keywords and element symbols may be written in lower case:
// the example's structure file written all in lower case (instructions, element symbols, atom
// names) gives the directive file of the file as published, line for line, with the title as
// the only difference, and the title only by its case.
TEST(UserGuide, StructureFileInLowerCaseGivesTheSameDirectiveFile) {
  const fs::path dir = fresh_directory("lower_case");
  const std::string commands =
      "for d in upper lower; do\n"
      "  mkdir $d\n"
      "  cp \"$EXAMPLES/aspirin/aspirin.cutoff\" \"$EXAMPLES/aspirin/aspirin.mols\" \"$EXAMPLES/aspirin/aspirin.dma\" "
      "\"$EXAMPLES/aspirin/pote.dat\" $d\n"
      "done\n"
      "cp \"$EXAMPLES/aspirin/aspirin.ins\" upper/\n"
      "tr 'A-Z' 'a-z' < \"$EXAMPLES/aspirin/aspirin.ins\" > lower/aspirin.ins\n"
      "(cd upper && printf 'd\\naspirin.ins\\n' | vestromal > run.txt)\n"
      "(cd lower && printf 'd\\naspirin.ins\\n' | vestromal > run.txt)\n";
  ASSERT_EQ(run_commands(dir, commands, "lower.log"), 0) << text_of(dir / "lower.log");
  const std::string lower_ins = text_of(dir / "lower" / "aspirin.ins");
  ASSERT_NE(lower_ins.find("\ncell "), std::string::npos);
  ASSERT_NE(lower_ins.find("\nsfac c h o"), std::string::npos);
  std::istringstream upper(text_of(dir / "upper" / "aspirin.dmain"));
  std::istringstream lower(text_of(dir / "lower" / "aspirin.dmain"));
  int n = 0;
  bool relaxation = false;
  for (std::string u, l; std::getline(upper, u);) {
    ++n;
    ASSERT_TRUE(std::getline(lower, l)) << "the lower-case run's directive file ends at line " << n;
    relaxation = relaxation || u.rfind("STAR VARN", 0) == 0;
    if (n == 2) {
      std::string folded = u;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(l, folded);
      continue;
    }
    EXPECT_EQ(l, u) << "line " << n;
  }
  std::string rest;
  EXPECT_FALSE(std::getline(lower, rest)) << rest;
  EXPECT_GT(n, 300);
  EXPECT_TRUE(relaxation);
  fs::remove_all(dir);
}

// The numbers on the line of TEXT that starts (after blanks) with LEAD, from the first number on.
std::vector<double> numbers_of_line(const std::string& text, const std::string& lead) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, lead.size(), lead) != 0) continue;
    std::istringstream words(line.substr(at + lead.size()));
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    return v;
  }
  return {};
}

// The value of the last line of TEXT that contains LABEL: the number right after LABEL.
double last_value_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.rfind(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + label.size(), 30));
}

// The rank-0 charges of a multipole file, by site label.
std::map<std::string, double> charges_of(const std::string& dma) {
  std::map<std::string, double> q;
  std::istringstream in(dma);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Rank") == std::string::npos) continue;
    std::string value;
    std::getline(in, value);
    q[line.substr(0, 10)] = std::stod(value);
  }
  return q;
}

// The first molecule's sites in its local axes as KALMORT's report prints them (species, x,
// y, z in Angstrom about the centre of mass).
struct LocalSite {
  std::string species;
  double r[3];
};
std::vector<LocalSite> local_sites(const std::string& report) {
  std::vector<LocalSite> sites;
  std::size_t at = report.find("Atom positions in local axis system for molecule    1");
  if (at == std::string::npos) return sites;
  at = report.find("Mass\n", at);
  std::istringstream in(report.substr(at + 5));
  std::string line;
  std::getline(in, line);  // the empty line under the heading
  while (std::getline(in, line) && !line.empty()) {
    std::istringstream words(line);
    int number = 0;
    LocalSite s{};
    words >> number >> s.species >> s.r[0] >> s.r[1] >> s.r[2];
    sites.push_back(s);
  }
  return sites;
}

// The dipole of the first molecule in its local axes as the report prints it (e Angstrom).
std::vector<double> printed_dipole(const std::string& report) {
  const std::size_t at = report.find("Molecular dipole moments in local axis systems (eA)");
  if (at == std::string::npos) return {};
  std::vector<double> d = numbers_of_line(report.substr(at), "1 ");
  d.resize(3);
  return d;
}

// Sum of q r over the first molecule's sites.
std::array<double, 3> charge_dipole(const std::vector<LocalSite>& sites, const std::map<std::string, double>& q) {
  std::array<double, 3> d{};
  for (const LocalSite& s : sites) {
    for (int c = 0; c < 3; ++c) d[static_cast<std::size_t>(c)] += q.at(s.species) * s.r[c];
  }
  return d;
}

// The worked example of docs/own_molecule.md, run as written: every model file written by hand,
// the chain from the structure to the relaxed crystal. The page's statements are checked
// against the run, and its explanations against numbers worked out here: the molecular dipole
// in the local axes from the charges and the local coordinates, the energy of the cycle lines
// from their internal units, and the figure of merit from its four terms. A site dipole written
// after the charge, in the order Q10 Q11c Q11s, is z, x, y of the local axes in e bohr.
TEST(UserGuide, OwnMoleculeExampleRunsAsWrittenAndGivesWhatThePageSays) {
  const std::string page = text_of(kSource / "docs" / "own_molecule.md");
  const std::string commands = guide_commands("own_molecule.md", "own-molecule");
  ASSERT_NE(commands.find("kalmort < aspirin.dmain"), std::string::npos);
  const fs::path dir = fresh_directory("own_molecule");
  ASSERT_EQ(run_commands(dir, commands, "own.log"), 0) << text_of(dir / "own.log");
  const std::string log = text_of(dir / "own.log");

  // Step 1 shows the labels and the pairs the model files name; step 5 finds every site and
  // every pair.
  EXPECT_NE(log.find("C_W3_3____8____    C7"), std::string::npos) << log;
  EXPECT_NE(log.find("no potential for   21 pairs of potential types"), std::string::npos) << log;
  const std::string second = text_of(dir / "second-run.txt");
  EXPECT_EQ(second.find("Warning"), std::string::npos) << second;
  EXPECT_EQ(second.find("rror"), std::string::npos) << second;

  // What the page says of the result.
  const std::string summary = text_of(dir / "fort.12");
  const std::string result = page.substr(page.find("<!-- own-molecule:end -->"));
  EXPECT_NE(summary.find(" Valid minimisation - converged on gradients"), std::string::npos) << summary;
  EXPECT_NE(result.find("\"Valid minimisation - converged on gradients\""), std::string::npos);
  const std::vector<double> final_cell = numbers_of_line(summary, "Final =>");
  ASSERT_EQ(final_cell.size(), 6u) << summary;
  EXPECT_EQ(numbers_of_line(result, "Final =>"), final_cell);
  EXPECT_EQ(numbers_of_line(result, "Initial =>"), numbers_of_line(summary, "Initial =>"));
  const double kj = last_value_after(summary, "Final Lattice Energy:");
  char energy[64];
  std::snprintf(energy, sizeof energy, "the lattice energy is −%.2f kJ/mol", -kj);
  EXPECT_NE(result.find(energy), std::string::npos) << energy;
  const double kj_start = last_value_after(summary, "Initial Lattice Energy:");
  std::snprintf(energy, sizeof energy, "(−%.2f kJ/mol in the structure as measured)", -kj_start);
  EXPECT_NE(result.find(energy), std::string::npos) << energy;
  const std::string volumes = summary.substr(std::min(summary.find("Cell Volume"), summary.size()));
  const std::vector<double> volume_start = numbers_of_line(volumes, "Initial =>");
  const std::vector<double> volume = numbers_of_line(volumes, "Final   =>");
  ASSERT_FALSE(volume.empty());
  ASSERT_FALSE(volume_start.empty());
  char shown[96];
  std::snprintf(shown, sizeof shown, "The volume shrinks by %.1f %% (%.1f to %.1f Å³)",
                100.0 * (volume_start[0] - volume[0]) / volume_start[0], volume_start[0], volume[0]);
  EXPECT_NE(result.find(shown), std::string::npos) << shown;
  const std::vector<double> percent_edges = numbers_of_line(summary, "diff.(%) =>");
  ASSERT_EQ(percent_edges.size(), 6u);
  std::snprintf(shown, sizeof shown, "(b −%.1f %%, c −%.1f %%)", -percent_edges[1], -percent_edges[2]);
  EXPECT_NE(result.find(shown), std::string::npos) << shown;
  std::snprintf(shown, sizeof shown, "F = %.1f,", last_value_after(summary, " F ="));
  EXPECT_NE(result.find(shown), std::string::npos) << shown;

  // The molecular dipole in the local axes is the sum of q r over the local coordinates.
  const std::string report = text_of(dir / "aspirin.out");
  const std::map<std::string, double> q = charges_of(text_of(dir / "aspirin.dma"));
  const std::vector<LocalSite> sites = local_sites(report);
  ASSERT_EQ(sites.size(), 21u) << report.substr(0, 2000);
  const std::array<double, 3> from_charges = charge_dipole(sites, q);
  const std::vector<double> dipole = printed_dipole(report);
  ASSERT_EQ(dipole.size(), 3u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(dipole[static_cast<std::size_t>(c)], from_charges[static_cast<std::size_t>(c)], 2e-5);
  const double magnitude = std::sqrt(from_charges[0] * from_charges[0] + from_charges[1] * from_charges[1] +
                                     from_charges[2] * from_charges[2]);
  char dipole_text[48];
  std::snprintf(dipole_text, sizeof dipole_text, "%.2f e·Å", magnitude);
  EXPECT_NE(result.find(dipole_text), std::string::npos) << dipole_text;

  // A cycle line's energy in internal units times 7.1998792/L is eV per cell, and eV times
  // 96.484552/Z is kJ/mol: the last cycle line is the relaxed crystal.
  const std::string dmain = text_of(dir / "aspirin.dmain");
  const double unit = std::stod(dmain.substr(dmain.find("CUTO ") + 5, 12));
  const double internal = last_value_after(report, "Lattice energy =");
  const double ev = last_value_after(report, "Total lattice energy....................=");
  EXPECT_NEAR(internal * 7.1998792 / unit, ev, 1e-5);
  EXPECT_NEAR(ev * 96.484552 / 4.0, kj, 1e-3);
  // The page's reading of the cycle line is that of this run.
  char cycle[96];
  std::snprintf(cycle, sizeof cycle, "−%.8f is −%.5f eV per cell, −%.2f kJ/mol", -internal, -ev, -kj);
  EXPECT_NE(page.find(cycle), std::string::npos) << cycle;

  // F: (0.5 RMS rotation)^2 + (10 RMS movement)^2 + the squared percentage changes of the edges
  // + the squared changes of the angles, the last three from the cell table and the movements.
  const std::vector<double> percent = numbers_of_line(summary, "diff.(%) =>");
  const std::vector<double> change = numbers_of_line(summary, "diff.(abs) =>");
  ASSERT_EQ(percent.size(), 6u);
  ASSERT_EQ(change.size(), 6u);
  const std::size_t terms_at = report.find(" Terms in order are as follows:");
  ASSERT_NE(terms_at, std::string::npos);
  std::istringstream terms_in(report.substr(report.find('\n', terms_at) + 1));
  double t[4];
  for (double& x : t) terms_in >> x;
  const double rms_movement = last_value_after(report, "RMS Aver.");
  EXPECT_NEAR(t[1], 100.0 * rms_movement * rms_movement, 1e-4);
  EXPECT_NEAR(t[2], percent[0] * percent[0] + percent[1] * percent[1] + percent[2] * percent[2], 1e-2);
  EXPECT_NEAR(t[3], change[3] * change[3] + change[4] * change[4] + change[5] * change[5], 1e-3);
  const double f = last_value_after(summary, " F =");
  EXPECT_NEAR(f, t[0] + t[1] + t[2] + t[3], 1e-5);

  // A dipole on the carbonyl oxygen O1, given as Q10 Q11c Q11s = 0.1 0.2 0.3 e bohr: the
  // molecule's dipole gains (0.2, 0.3, 0.1) x 0.529177 e Angstrom along its local x, y, z.
  std::string dma = text_of(dir / "aspirin.dma");
  const std::string site = "O_W1_3____  0.0 0.0 0.0  Rank 0\n -0.45\n";
  ASSERT_NE(dma.find(site), std::string::npos);
  dma.replace(dma.find(site), site.size(), "O_W1_3____  0.0 0.0 0.0  Rank 1\n -0.45\n 0.1 0.2 0.3\n");
  std::ofstream(dir / "aspirin.dma") << dma;
  ASSERT_EQ(run_commands(dir, "echo x | vestromal > third-run.txt\nkalmort < aspirin.dmain > dipole.out\n", "dipole.log"), 0)
      << text_of(dir / "dipole.log");
  const std::string with_dipole = text_of(dir / "dipole.out");
  const std::vector<double> d2 = printed_dipole(with_dipole);
  const std::vector<LocalSite> sites2 = local_sites(with_dipole);
  ASSERT_EQ(d2.size(), 3u);
  ASSERT_EQ(sites2.size(), 21u);
  const std::array<double, 3> base = charge_dipole(sites2, q);
  const double bohr = 0.529177;
  EXPECT_NEAR(d2[0], base[0] + 0.2 * bohr, 2e-5);
  EXPECT_NEAR(d2[1], base[1] + 0.3 * bohr, 2e-5);
  EXPECT_NEAR(d2[2], base[2] + 0.1 * bohr, 2e-5);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The urea of docs/own_molecule.md ("Urea and the hydrogens on nitrogen"), as the page describes
// it: the structure, bond table and bond-increment charges given there, axes x from C to O and y
// in the plane of C, O and N, and the potential file of step 4's script with nitrogen added, the
// hydrogens on nitrogen (H_W4) taking the parameters HYDROGEN ("A B C", kJ/mol, Å⁻¹, kJ/mol Å⁶).
std::string urea_commands(const std::string& hydrogen) {
  return R"(cat > urea.res <<'RES'
TITL urea P-421m
CELL 0.71073 5.565 5.565 4.684 90.0 90.0 90.0
ZERR 2 0.001 0.001 0.001 0.0 0.0 0.0
LATT -1
SYMM -X,-Y,Z
SYMM Y,-X,-Z
SYMM -Y,X,-Z
SYMM 0.5-X,0.5+Y,-Z
SYMM 0.5+X,0.5-Y,-Z
SYMM 0.5-Y,0.5-X,Z
SYMM 0.5+Y,0.5+X,Z
SFAC C H N O
C1    1    0.0000    0.5000    0.3260    11.00000    0.05
O1    4    0.0000    0.5000    0.5953    11.00000    0.05
N1    3    0.1459    0.6459    0.1766    11.00000    0.05
H1    2    0.2575    0.7575    0.2827    11.00000    0.05
H2    2    0.1441    0.6441   -0.0380    11.00000    0.05
END
RES
printf 'C_ N_ 1.60\nC_ O_ 1.60\nN_ H_ 1.20\n' > urea.cutoff
printf 'MOLS 1\nX LINE C_W3_1____ O_W1_1____ 1\nY PLAN C_W3_1____ O_W1_1____ 1 N_W4_1____ 1\nENDS\n' > urea.mols
for site in 'C_W3_1____ 0.75' 'O_W1_1____ -0.45' 'N_W4_1____ -0.85' 'N_W4_101__ -0.85' 'H_W4_1____ 0.35' \
            'H_W4_2____ 0.35' 'H_W4_101__ 0.35' 'H_W4_102__ 0.35'; do
  set -- $site
  printf '%s  0.0 0.0 0.0  Rank 0\n %s\n' "$1" "$2"
done > urea.dma
printf 'C 369743.0 3.60 2439.8\nH 11971.0 3.74 136.4\nO 230064.0 3.96 1123.6\nN 254529.0 3.78 1378.4\nP )" +
         hydrogen + R"(\n' > williams.txt
printf 'C_W3\nO_W1\nN_W4\nH_W4\n' > types.txt
awk 'NR == FNR { a[$1] = $2; b[$1] = $3; c[$1] = $4; next }
     { t[++n] = $1 }
     END { for (i = 1; i <= n; ++i) for (j = i; j <= n; ++j) {
             e = substr(t[i], 1, 1); f = substr(t[j], 1, 1)
             if (t[i] == "H_W4") e = "P"; if (t[j] == "H_W4") f = "P"
             A = sqrt(a[e] * a[f]) / 96.484552; rho = b[e] * b[f] > 0 ? 1 / sqrt(b[e] * b[f]) : 1.0
             C = sqrt(c[e] * c[f]) / 96.484552
             printf "BUCK %s %s\n  %.6f  %.8f  %.6f  0.0  15.0\nENDS\n", t[i], t[j], A, rho, C } }' \
    williams.txt types.txt > pote.dat
printf 'd\nurea.res\n' | vestromal > vestromal.txt
kalmort < urea.dmain > urea.out
)";
}

// Each row of the page's urea table is what the two programs give: the lattice energies at the
// start and relaxed, the verdict on the subgroups, and the changes of volume and edges.
TEST(UserGuide, UreaRowsAreWhatTheProgramsGive) {
  const std::string page = text_of(kSource / "docs" / "own_molecule.md");
  struct Row {
    const char* name;
    const char* hydrogen;
    const char* line_start;  // the row of the page
  } rows[] = {{"generic", "11971.0 3.74 136.4", "| the generic H parameters |"},
              {"charge only", "0.0 0.0 0.0", "| charge only (zeros in their blocks) |"},
              {"polar hydrogen", "2263.3 4.66 21.5", "| the polar hydrogen of the recipe below |"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path dir = fresh_directory("urea");
    ASSERT_EQ(run_commands(dir, urea_commands(r.hydrogen), "urea.log"), 0) << text_of(dir / "urea.log");
    const std::string summary = text_of(dir / "fort.12");
    ASSERT_NE(summary.find(" Valid minimisation"), std::string::npos) << summary;
    const auto at = page.find(r.line_start);
    ASSERT_NE(at, std::string::npos);
    const std::string row = page.substr(at, page.find('\n', at) - at);
    char text[160];
    std::snprintf(text, sizeof text, "| −%.1f → −%.1f kJ/mol", -last_value_after(summary, "Initial Lattice Energy:"),
                  -last_value_after(summary, "Final Lattice Energy:"));
    EXPECT_NE(row.find(text), std::string::npos) << text << "\n" << row;
    const bool subgroup = summary.find("A subgroup has a lower energy structure") != std::string::npos;
    EXPECT_EQ(row.find("\"A subgroup has a lower energy structure\"") != std::string::npos, subgroup) << row;
    const std::string volumes = summary.substr(std::min(summary.find("Cell Volume"), summary.size()));
    const double v0 = numbers_of_line(volumes, "Initial =>").at(0), v = numbers_of_line(volumes, "Final   =>").at(0);
    const std::vector<double> edges = numbers_of_line(summary, "diff.(%) =>");
    ASSERT_EQ(edges.size(), 6u) << summary;
    auto signed_percent = [](double p) {
      char t[32];
      std::snprintf(t, sizeof t, "%s%.1f %%", p < 0.0 ? "−" : "+", std::fabs(p));
      return std::string(t);
    };
    const std::string cell = "volume " + signed_percent(100.0 * (v - v0) / v0) + " (a " + signed_percent(edges[0]) + ", c " +
                             signed_percent(edges[2]) + ")";
    EXPECT_NE(row.find(cell), std::string::npos) << cell << "\n" << row;
    fs::remove_all(dir);
  }
}

}  // namespace
