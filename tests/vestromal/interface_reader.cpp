// tests/vestromal/interface_reader.cpp — the test reader of fort.20 and its comparison with the
// preprocessor's blocks.
#include "interface_reader.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>

#include "structure/centre_blocks.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_store.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/projection_block.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace ifread {

namespace {

// One field of a record layout: 'A' text, 'I' integer, 'E' real, 'X' skipped columns.
struct Field {
  // One of 'A', 'I', 'E' or 'X'.
  char kind;
  // Width in columns; 'X' fields also advance the column by this much.
  int width;
};
using Layout = std::vector<Field>;

// A count of zero or less gives an empty layout.
Layout repeat(const Layout& group, int times) {
  Layout out;
  for (int k = 0; k < times; ++k) out.insert(out.end(), group.begin(), group.end());
  return out;
}
// Concatenates the parts in the given order.
Layout join(std::initializer_list<Layout> parts) {
  Layout out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One formatted read: the first record is taken when the read starts, every further one when
// the layout of the current record is used up and more items are wanted (every record starts
// the layout again). A short record reads as if padded with blanks.
class Read {
 public:
  // Takes the first record at once, so building a Read at the end of the lines throws even before
  // any item is requested. next is shared with the caller, so each new Read continues on the line
  // after the last one used. An unfinished record is abandoned when the Read ends.
  Read(const std::vector<std::string>& lines, std::size_t& next, Layout layout)
      : lines_(lines), next_(next), layout_(std::move(layout)) {
    take_record();
  }

  std::string text() { return field('A'); }
  // A blank field reads as 0. Anything after the number other than blanks throws, and std::stoi
  // throws if no number starts the field.
  int integer() {
    const std::string f = field('I');
    const auto first = f.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    std::size_t used = 0;
    const int v = std::stoi(f.substr(first), &used);
    if (f.find_first_not_of(' ', first + used) != std::string::npos) throw std::runtime_error("bad integer field '" + f + "'");
    return v;
  }
  double real() {
    const std::string f = field('E');
    const auto first = f.find_first_not_of(' ');
    // A blank field reads as 0.0; otherwise the number is parsed after the leading blanks, for
    // example "   1.500000000000E+00" gives 1.5.
    return first == std::string::npos ? 0.0 : std::stod(f.substr(first));
  }

 private:
  void take_record() {
    if (next_ >= lines_.size()) throw std::runtime_error("the file ends inside a read");
    record_ = lines_[next_++];
    column_ = 0;
    position_ = 0;
  }
  std::string field(char kind) {
    for (;;) {
      // When the layout is used up, the next line is taken and the layout restarts at its first
      // field.
      if (position_ == layout_.size()) {
        take_record();
        continue;
      }
      const Field f = layout_[position_++];
      const std::size_t width = static_cast<std::size_t>(f.width);
      // Past the end of a short record substr yields nothing, and the resize pads it with blanks
      // to the field width.
      std::string s = column_ < record_.size() ? record_.substr(column_, width) : std::string();
      s.resize(width, ' ');
      column_ += width;
      // Skipped columns advance the column and move on to the next field without returning
      // anything.
      if (f.kind == 'X') continue;
      // The sequence of calls must match the layout's field kinds exactly, or the read throws.
      if (f.kind != kind) throw std::runtime_error(std::string("field kind ") + f.kind + " read as " + kind);
      return s;
    }
  }

  // References to the caller's lines and position: a Read must not outlive them.
  const std::vector<std::string>& lines_;
  std::size_t& next_;
  Layout layout_;
  std::string record_;
  std::size_t column_ = 0;
  std::size_t position_ = 0;
};

// Ten eight-column integers per record; the reals go four twenty-column fields per record.
const Layout kTenI8 = repeat({{'I', 8}}, 10);
const Layout kFourE20 = repeat({{'E', 20}}, 4);

}  // namespace

// A file that cannot be opened yields no lines, so the first Read throws.
Image read_interface_file(const std::string& path, bool symmetry) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t next = 0;
  Image im;
  auto& w = im.cicsd;

  // 1. No TITL title: T = 0.
  const int title = 0;
  // 2. Header record.
  {
    // 2 + 2 + 11 + 12 + 1 = 28 integer fields, matching words 1 to 28, after the two text fields.
    Read r(lines, next, join({{{'A', 1}, {'A', 8}}, repeat({{'I', 1}}, 2), repeat({{'I', 6}}, 2), repeat({{'I', 3}}, 11),
                              repeat({{'I', 1}}, 12), {{'X', 10}, {'I', 2}}}));
    im.marker = r.text();
    im.refcode = r.text();
    for (int k = 1; k <= 28; ++k) w[k] = r.integer();
  }
  // 3. Cell record.
  {
    Read r(lines, next, join({repeat({{'I', 6}}, 6), repeat({{'I', 1}}, 6), repeat({{'I', 2}}, 6), repeat({{'I', 3}}, 3),
                              {{'A', 8}, {'I', 3}, {'I', 2}, {'X', 4}}}));
    // The record order differs from word order: the first three fields fill the odd words 29, 31,
    // 33 and the next three fill 30, 32, 34.
    for (int k : {29, 31, 33, 30, 32, 34}) w[k] = r.integer();
    for (int k : {35, 37, 39, 36, 38, 40}) w[k] = r.integer();
    for (int k = 41; k <= 46; ++k) w[k] = r.integer();
    w[47] = r.integer();
    w[48] = r.integer();
    w[49] = r.integer();
    // The text field sits between word 49 and the last two integers, which arrive as word 51 and
    // then word 50.
    im.space_group = r.text();
    w[51] = r.integer();
    w[50] = r.integer();
  }
  // 4. Text.
  const int length = w[6] + w[7] + w[8] + w[9];
  // Rounds up to whole 80-column records. For example, length 170 gives 3 records: txtrec[1] and
  // txtrec[2] are 80, and txtrec[3] is 169 % 80 + 1 = 10.
  const int records = (length + 79) / 80;
  im.txtrec[21] = records;
  if (length >= 1 && title == 0) {
    Read r(lines, next, repeat({{'A', 1}}, 80));
    // Each text() call takes one character; after 80 characters the layout is used up and the next
    // line is taken.
    for (int i = 0; i < length; ++i) im.text += r.text();
    for (int k = 1; k < records; ++k) im.txtrec[static_cast<std::size_t>(k)] = 80;
    im.txtrec[static_cast<std::size_t>(records)] = (length - 1) % 80 + 1;
  } else {
    // With no text to read, the records counted are still stepped over.
    next += static_cast<std::size_t>(records);
  }
  // (The header lengths are kept as read, for the comparison.)
  // 5. Operators.
  if (w[19] != 0) {
    Read r(lines, next, join({repeat(join({repeat({{'I', 1}}, 3), {{'I', 2}}}), 15), {{'X', 5}}}));
    // Reads 12 integers for each unit of word 10, 60 per record; std::max keeps a negative count
    // from reading anything.
    for (int k = 0; k < 12 * std::max(w[10], 0); ++k) w[52 + k] = r.integer();
  }
  // 6. Elements.
  if (w[11] != 0) {
    // Sixteen symbol-and-count pairs per record; the counts go to words 628 onward.
    Read r(lines, next, repeat({{'A', 2}, {'I', 3}}, 16));
    for (int i = 1; i <= w[11]; ++i) {
      im.symbols.push_back(r.text());
      w[627 + i] = r.integer();
    }
  }
  // 7. Atoms.
  const int n = w[12] + w[13];
  {
    const Layout three = join({{{'A', 5}}, repeat({{'I', 7}}, 3), {{'X', 1}, {'A', 5}}, repeat({{'I', 7}}, 3),
                               {{'X', 1}, {'A', 5}}, repeat({{'I', 7}}, 3)});
    // Word 18 equal to 1 selects four groups of a label and three I5 per record. Otherwise there
    // are three groups of a label and three I7, with one skipped column before each later label.
    Read r(lines, next, w[18] == 1 ? repeat(join({{{'A', 5}}, repeat({{'I', 5}}, 3)}), 4) : three);
    for (int i = 1; i <= n; ++i) {
      im.labels.push_back(r.text());
      for (int c = 0; c < 3; ++c) w[648 + 3 * (i - 1) + c] = r.integer();
    }
  }
  // 8. The three-integer list.
  if (w[14] != 0) {
    Read r(lines, next, repeat({{'I', 3}, {'I', 3}, {'I', 4}}, 8));
    for (int k = 1; k <= w[14]; ++k) {
      // The three lists start 20 words apart, at 3648, 3668 and 3688.
      w[3647 + k] = r.integer();
      w[3667 + k] = r.integer();
      w[3687 + k] = r.integer();
    }
  }
  // 9. Connectivity.
  if (n != 100) {
    // With exactly 100 atoms this read is left out. Below 100 there are forty I2 fields per
    // record; above, 26 I3 fields and two skipped columns.
    Read r(lines, next, n < 100 ? repeat({{'I', 2}}, 40) : join({repeat({{'I', 3}}, 26), {{'X', 2}}}));
    for (int k = 0; k < std::max(w[15], 0); ++k) w[3708 + k] = r.integer();
  }
  // The lines used so far, later checked against header word 5.
  im.records = static_cast<int>(next);
  // 10, 11: the number of formula units is decided from what was read; nothing more is read.
  if (!symmetry) {
    // Any lines not read are counted, so the caller can tell whether the file held more.
    im.lines_left = static_cast<int>(lines.size() - next);
    return im;
  }

  // 12. Species and inequivalent atoms.
  {
    Read r(lines, next, kTenI8);
    im.nspen = r.integer();
    // Atom-pointer words 3s-2, 3s-1 and 3s for species s are filled in three separate passes,
    // split around n_inequiv.
    for (int s = 1; s <= im.nspen; ++s) im.atom_pointer[3 * s - 2] = r.integer();
    im.n_inequiv = r.integer();
    for (int s = 1; s <= im.nspen; ++s) im.atom_pointer[3 * s - 1] = r.integer();
    for (int s = 1; s <= im.nspen; ++s) im.atom_pointer[3 * s] = r.integer();
    im.natoms = r.integer();
    // word counts down, so the first pass fills 13500+4i-3 for every i. For example, i = 2 gets
    // words 13505, 13506 and 13507 over the three passes.
    for (int word = 3; word >= 1; --word)
      for (int i = 1; i <= im.n_inequiv; ++i) im.atom_pointer[13500 + 4 * i - word] = r.integer();
  }
  // 13. Centres.
  {
    Read r(lines, next, kTenI8);
    for (int k = 1; k <= 3; ++k) im.in_cofm_ptr[k] = r.integer();
    im.n_inequiv_cofm = r.integer();
    for (int word = 1; word <= 4; ++word)
      for (int j = 1; j <= im.n_inequiv_cofm; ++j) im.e_cofm_ptr[4 * (j - 1) + word] = r.integer();
    im.ncofm = r.integer();
  }
  // 14. Elements.
  {
    Read r(lines, next, kTenI8);
    im.nielem = r.integer();
    for (int c = 1; c <= 3; ++c)
      for (int e = 1; e <= im.nielem; ++e) im.elem_pointer[114 * (c - 1) + e] = r.integer();
    for (int e = 1; e <= im.nielem; ++e) im.elem_cell.push_back(r.integer());
  }
  // 15. Centring matrix.
  {
    Read r(lines, next, kFourE20);
    // Nine reals at four per record span three records: 4 + 4 + 1.
    for (int k = 0; k < 9; ++k) im.latcen.push_back(r.real());
  }
  // 16. Molecule numbers of the centres.
  {
    Read r(lines, next, kTenI8);
    for (int k = 0; k < im.ncofm; ++k) im.centre_molecules.push_back(r.integer());
  }
  // 17. Group tables.
  {
    Read r(lines, next, kTenI8);
    auto& s = im.symmi;
    s[27] = r.integer();
    s[28] = r.integer();
    s[29] = r.integer();
    // These counts, compared below with nsym and nclass, set the lengths of most of the runs that
    // follow, so they must be read first.
    const int n27 = s[27], n28 = s[28];
    auto run = [&](int from, int count) {
      for (int k = 0; k < count; ++k) s[from + k] = r.integer();
    };
    run(78, n28);
    run(90, n27);
    run(138, n27);
    run(186, n28);
    run(198, n28);
    // Fixed at 12 words whatever the counts; words 234 and 235 follow as single values.
    run(210, 12);
    run(222, n28);
    run(234, 1);
    run(235, 1);
    run(236, n28);
    // Continues in the same read, so the list starts right after word 236's run, possibly
    // mid-record.
    for (int k = 0; k < n27; ++k) im.symmf_list.push_back(r.integer());
  }
  const int n27 = im.symmi[27], n28 = im.symmi[28];
  // 18. Operators.
  {
    Read r(lines, next, kFourE20);
    // Sixteen reals per operator; the comparison takes them with the first index of sym_op varying
    // fastest.
    for (int k = 0; k < 16 * n27; ++k) im.symmf_ops.push_back(r.real());
  }
  // 19. Basis symmetry types.
  {
    Read r(lines, next, kTenI8);
    auto& b = im.basrep;
    b[1] = r.integer();
    const int types = b[1];
    auto table = [&](int from) {
      // Type varies fastest with a stride of 40 per class. For example, in table(2), t = 3 and c =
      // 2 land at 2 + 2 + 40 = 44.
      for (int c = 1; c <= n28; ++c)
        for (int t = 1; t <= types; ++t) b[from + (t - 1) + 40 * (c - 1)] = r.integer();
    };
    table(2);
    table(482);
    b[962] = r.integer();
    for (int t = 0; t < types; ++t) b[963 + t] = r.integer();
    // Words 1003 and 1004 later set the lengths of the translation and rotation stores read at the
    // end.
    b[1003] = r.integer();
    b[1004] = r.integer();
    table(1005);
    table(1485);
  }
  // 20. Projection records.
  {
    Read r(lines, next, kTenI8);
    for (int c = 1; c <= n28; ++c)
      for (int row = 1; row <= 6; ++row) im.bassym[3203 + (row - 1) + 6 * (c - 1)] = r.integer();
    im.bassym[3275] = r.integer();
    im.bassym[3277] = r.integer();
  }
  // 21, 22. Basis functions.
  {
    Read r(lines, next, kFourE20);
    // 9 + 36 + 9 values: the linear, quadratic and rotation functions, in the order rebuilt in the
    // comparison.
    for (int k = 0; k < 54; ++k) im.basxq_real.push_back(r.real());
  }
  {
    Read r(lines, next, kTenI8);
    // 3 + 6 + 3 representation numbers, then three per-class counts.
    for (int k = 0; k < 12 + 3 * n28; ++k) im.basxq_int.push_back(r.integer());
  }
  // 23. The stores.
  {
    Read r(lines, next, kFourE20);
    // The file holds the matrix store first, though it is kept at offset 40001. Its length and the
    // two following lengths come from words already read in this file.
    for (int k = 0; k < im.symmi[234]; ++k) im.crrep[40001 + k] = r.real();
    for (int k = 0; k < im.basrep[1003]; ++k) im.crrep[1 + k] = r.real();
    for (int k = 0; k < im.basrep[1004]; ++k) im.crrep[20001 + k] = r.real();
  }
  // Must end at 0 for a complete match, which is checked last in the comparison.
  im.lines_left = static_cast<int>(lines.size() - next);
  return im;
}

void expect_matches_preprocessor(const Image& im) {
  using namespace vestromal;
  const FdatStore& f = test_run().fdat_store;
  // Any word the reader never set reads as -999999, so it cannot match an ordinary expected value.
  auto at = [](const std::map<int, int>& m, int k) {
    const auto it = m.find(k);
    return it == m.end() ? -999999 : it->second;
  };

  // FDAT records.
  EXPECT_EQ(im.marker, f.chars(kFdatMarker, 1));
  EXPECT_EQ(im.refcode, f.chars(kFdatRefcode, 8));
  EXPECT_EQ(im.space_group, f.chars(kFdatSpaceGroup, 8));
  // Covers all 51 header and cell words, including those read out of order.
  for (int k = 1; k <= 51; ++k) EXPECT_EQ(at(im.cicsd, k), f.cicsd(k)) << "FDAT word " << k;
  EXPECT_EQ(im.text, f.chars(kFdatText, f.text_length()));
  if (f.header(19) != 0) {
    for (int k = 0; k < 12 * f.header(10); ++k) EXPECT_EQ(at(im.cicsd, 52 + k), f.cicsd(kFdatOperatorCodes + k));
  }
  // A zero element count in word 11 means no symbols were read.
  ASSERT_EQ(static_cast<int>(im.symbols.size()), f.header(11) != 0 ? f.header(11) : 0);
  for (int i = 1; i <= static_cast<int>(im.symbols.size()); ++i) {
    EXPECT_EQ(im.symbols[static_cast<std::size_t>(i - 1)], f.chars(kFdatSymbols + 2 * (i - 1), 2));
    EXPECT_EQ(at(im.cicsd, 627 + i), f.cicsd(kFdatElementCounts + i - 1));
  }
  const int atoms = f.header(12) + f.header(13);
  ASSERT_EQ(static_cast<int>(im.labels.size()), atoms);
  for (int i = 1; i <= atoms; ++i) {
    EXPECT_EQ(im.labels[static_cast<std::size_t>(i - 1)], f.chars(kFdatLabels + 5 * (i - 1), 5)) << "atom " << i;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(at(im.cicsd, 648 + 3 * (i - 1) + c), f.cicsd(kFdatCoordinates + 3 * (i - 1) + c));
  }
  for (int k = 1; k <= (f.header(14) != 0 ? f.header(14) : 0); ++k) {
    EXPECT_EQ(at(im.cicsd, 3647 + k), f.cicsd(kFdatDistanceFirst + k - 1));
    EXPECT_EQ(at(im.cicsd, 3667 + k), f.cicsd(kFdatDistanceSecond + k - 1));
    EXPECT_EQ(at(im.cicsd, 3687 + k), f.cicsd(kFdatDistanceValue + k - 1));
  }
  // Mirrors the reader leaving out connectivity at exactly 100 atoms.
  if (atoms != 100) {
    for (int k = 0; k < f.header(15); ++k) EXPECT_EQ(at(im.cicsd, 3708 + k), f.cicsd(kFdatConnectivityValues + k));
  }
  EXPECT_EQ(im.records, f.header(5)) << "records of the FDAT part";

  // T1.
  const auto& ap = test_run().atom_indices.atom_pointer;
  ASSERT_EQ(im.nspen, test_run().atom_indices_types.nspe);
  ASSERT_EQ(im.n_inequiv, test_run().system.n_inequiv);
  EXPECT_EQ(im.natoms, test_run().system.natoms);
  for (int s = 1; s <= im.nspen; ++s)
    for (int word = 1; word <= 3; ++word) EXPECT_EQ(at(im.atom_pointer, 3 * s - 3 + word), ap.species(word, s));
  for (int i = 1; i <= im.n_inequiv; ++i)
    for (int word = 1; word <= 3; ++word) EXPECT_EQ(at(im.atom_pointer, 13500 + 4 * i - 4 + word), ap.inequivalent(word, i));
  // T2.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(at(im.in_cofm_ptr, k), test_run().atom_indices.in_cofm_ptr(k, 1));
  ASSERT_EQ(im.n_inequiv_cofm, test_run().centre_of_mass.n_inequiv_cofm);
  for (int j = 1; j <= im.n_inequiv_cofm; ++j)
    for (int word = 1; word <= 4; ++word) EXPECT_EQ(at(im.e_cofm_ptr, 4 * (j - 1) + word), test_run().atom_indices.e_cofm_ptr(word, j));
  ASSERT_EQ(im.ncofm, test_run().atom_indices_types.ncofm);
  // T3.
  ASSERT_EQ(im.nielem, test_run().atom_indices_types.nielem);
  for (int c = 1; c <= 3; ++c)
    for (int e = 1; e <= im.nielem; ++e) EXPECT_EQ(at(im.elem_pointer, 114 * (c - 1) + e), test_run().atom_indices.elem_pointer(e, c));
  for (int e = 1; e <= im.nielem; ++e) EXPECT_EQ(im.elem_cell[static_cast<std::size_t>(e - 1)], test_run().atom_indices_types.elem_cell(e));
  // T4, T5 (the real values compared as written, twelve significant digits).
  for (int k = 1; k <= 9; ++k) EXPECT_NEAR(im.latcen[static_cast<std::size_t>(k - 1)], test_run().latcen.matrix(k), 1e-12 * (1 + std::abs(test_run().latcen.matrix(k))));
  for (int k = 1; k <= im.ncofm; ++k) EXPECT_EQ(im.centre_molecules[static_cast<std::size_t>(k - 1)], test_run().system.centres_of_mass(k).molecule);
  // T6.
  const GroupTables& g = test_run().symmi;
  EXPECT_EQ(at(im.symmi, 27), g.nsym);
  EXPECT_EQ(at(im.symmi, 28), g.nclass);
  EXPECT_EQ(at(im.symmi, 29), g.nrep);
  for (int c = 1; c <= g.nclass; ++c) {
    EXPECT_EQ(at(im.symmi, 77 + c), g.class_first(c));
    EXPECT_EQ(at(im.symmi, 185 + c), g.class_size(c));
    EXPECT_EQ(at(im.symmi, 197 + c), g.rep_dim(c));
    EXPECT_EQ(at(im.symmi, 221 + c), g.rep_mat_start(c));
    EXPECT_EQ(at(im.symmi, 235 + c), g.rep_kind(c));
  }
  for (int k = 1; k <= g.nsym; ++k) {
    EXPECT_EQ(at(im.symmi, 89 + k), g.class_next(k));
    EXPECT_EQ(at(im.symmi, 137 + k), g.op_class(k));
    EXPECT_EQ(im.symmf_list[static_cast<std::size_t>(k - 1)], test_run().symmf.gen_flag(k));
  }
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(at(im.symmi, 209 + r), g.rep_count(r));
  EXPECT_EQ(at(im.symmi, 234), g.mat_used);
  EXPECT_EQ(at(im.symmi, 235), g.rep_totsym);
  // T7.
  ASSERT_EQ(static_cast<int>(im.symmf_ops.size()), 16 * g.nsym);
  for (int k = 1; k <= g.nsym; ++k)
    for (int e = 0; e < 16; ++e) {
      // e % 4 varies fastest, so e = 1 is sym_op(2, 1, k) and e = 4 is sym_op(1, 2, k).
      const double v = test_run().symmf.sym_op(e % 4 + 1, e / 4 + 1, k);
      EXPECT_NEAR(im.symmf_ops[static_cast<std::size_t>(16 * (k - 1) + e)], v, 1e-12 * (1 + std::abs(v)));
    }
  // T8.
  const SymmetryTypeFunctions& b = test_run().basrep;
  EXPECT_EQ(at(im.basrep, 1), b.nsymtype);
  for (int t = 1; t <= b.nsymtype; ++t) {
    for (int r = 1; r <= g.nclass; ++r) {
      // The same offset formula the reader's table used: type fastest, stride 40 per class.
      const int word = (t - 1) + 40 * (r - 1);
      EXPECT_EQ(at(im.basrep, 2 + word), b.trans_first(t, r));
      EXPECT_EQ(at(im.basrep, 482 + word), b.trans_count(t, r));
      EXPECT_EQ(at(im.basrep, 1005 + word), b.rot_first(t, r));
      EXPECT_EQ(at(im.basrep, 1485 + word), b.rot_count(t, r));
    }
    EXPECT_EQ(at(im.basrep, 962 + t), b.type_members(t));
  }
  EXPECT_EQ(at(im.basrep, 962), b.max_members);
  EXPECT_EQ(at(im.basrep, 1003), b.trans_total);
  EXPECT_EQ(at(im.basrep, 1004), b.rot_total);
  // T9.
  for (int r = 1; r <= g.nclass; ++r) {
    const ProjectionRecord& p = test_run().bassym.projection(r);
    // The row order of each six-word projection record.
    const int words[6] = {p.first_rot, p.first_bulk, p.n_transrot, p.n_rot, p.n_bulk, p.n_all};
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(at(im.bassym, 3203 + (row - 1) + 6 * (r - 1)), words[row - 1]);
  }
  EXPECT_EQ(at(im.bassym, 3275), test_run().bassym.max_proj_size);
  EXPECT_EQ(at(im.bassym, 3277), test_run().bassym.max_proj_dim);
  // T10, T11: the basis functions were zeroed below 1e-12 before they were written.
  std::vector<double> real;
  for (int k = 1; k <= 9; ++k) real.push_back(test_run().basxq.lin_fn(k));
  // The strains in KALMORT's variables: the shear rows (4-6) of the orthonormal functions × √2.
  for (int k = 1; k <= 36; ++k) real.push_back(((k - 1) % 6 >= 3 ? std::sqrt(2.0) : 1.0) * test_run().basxq.quad_fn(k));
  for (int k = 1; k <= 9; ++k) real.push_back(test_run().basxq.rot_fn(k));
  for (std::size_t k = 0; k < real.size(); ++k) {
    // E20.12 keeps twelve significant digits: half a unit of the last is 5e-12 for 1 <= |v| < 10.
    EXPECT_NEAR(im.basxq_real[k], real[k], 5e-12 * (1 + std::abs(real[k]))) << "basis function value " << k;
    // A value that was exactly zero must read back as exactly zero, not merely as a near value.
    if (real[k] == 0.0) {
      EXPECT_EQ(im.basxq_real[k], 0.0);
    }
  }
  std::vector<int> integers;
  for (int k = 1; k <= 3; ++k) integers.push_back(test_run().basxq.lin_fn_rep(k));
  for (int k = 1; k <= 6; ++k) integers.push_back(test_run().basxq.quad_fn_rep(k));
  for (int k = 1; k <= 3; ++k) integers.push_back(test_run().basxq.rot_fn_rep(k));
  for (int r = 1; r <= g.nclass; ++r) integers.push_back(test_run().basxq.lin_fn_count(r));
  for (int r = 1; r <= g.nclass; ++r) integers.push_back(test_run().basxq.quad_fn_count(r));
  for (int r = 1; r <= g.nclass; ++r) integers.push_back(test_run().basxq.rot_fn_count(r));
  EXPECT_EQ(im.basxq_int, integers);
  // T12.
  auto expect_store = [&](int base, const double* values, int count, const char* what) {
    for (int k = 0; k < count; ++k) {
      const auto it = im.crrep.find(base + k);
      ASSERT_NE(it, im.crrep.end()) << what << " " << k;
      EXPECT_NEAR(it->second, values[k], 1e-12 * (1 + std::abs(values[k]))) << what << " " << k + 1;
      // Values below 1e-12 in magnitude must read back as exactly 0.0.
      if (std::abs(values[k]) < 1e-12) {
        EXPECT_EQ(it->second, 0.0) << what << " " << k + 1;
      }
    }
  };
  expect_store(40001, test_run().crrep.mat_store.data(), g.mat_used, "matrix store");
  expect_store(1, test_run().crrep.trans_store.data(), b.trans_total, "translation store");
  expect_store(20001, test_run().crrep.rot_store.data(), b.rot_total, "rotation store");
  // Every line of the file must have been consumed.
  EXPECT_EQ(im.lines_left, 0);
}

}  // namespace ifread
