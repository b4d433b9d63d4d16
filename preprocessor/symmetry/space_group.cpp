// preprocessor/symmetry/space_group.cpp — closure of the space-group operators into the factor
// group, its tables and its print-out; the driver of the symmetry analysis.
#include "symmetry/space_group.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/character_table.hpp"
#include "symmetry/classes.hpp"
#include "symmetry/representations.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

using Mat4 = std::array<double, 16>;  // a 4×4 operator, column by column

// The translation of operator k (rows 1-3 of column 4), as cktr takes a position.
FView<double, 1> translation(FView<double, 3> ops, int k) {
  return FView<double, 1>(ops.at(1, 4, k), {3});
}

// Operator k equals the 4×4 matrix p when all 16 entries agree within the coordinate
// tolerance.
bool same_operator(VestromalRun& vrun, FView<double, 3> ops, int k, const double* p) {
  auto& lattis = vrun.lattis;
  for (int c = 1; c <= 4; ++c) {
    for (int r = 1; r <= 4; ++r) {
      if (std::abs(ops(r, c, k) - p[(c - 1) * 4 + (r - 1)]) > lattis.tolerance) return false;
    }
  }
  return true;
}

// Crystal form of operator k in the conventional cell: W = M⁻¹ R M, w = M⁻¹ t.
void crystal_form(VestromalRun& vrun, int k, double w_rot[3][3], double w_tr[3]) {
  auto& latice = vrun.latice;
  const auto ops = sym_op_view(vrun.symmf);
  double rm[3][3];  // R M
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int l = 0; l < 3; ++l) s += ops(i + 1, l + 1, k) * latice.to_orthonormal(l + 1, j + 1);
      rm[i][j] = s;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int l = 0; l < 3; ++l) s += latice.to_fractional(i + 1, l + 1) * rm[l][j];
      w_rot[i][j] = s;
    }
    double s = 0.0;
    for (int l = 0; l < 3; ++l) s += latice.to_fractional(i + 1, l + 1) * ops(l + 1, 4, k);
    w_tr[i] = s;
  }
}

// The message of an operator that is neither a proper nor an improper rotation of the
// lattice; it goes to the standard error stream, and to the listing with every other message.
[[noreturn]] void stop_bad_determinant(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  constexpr const char* kMessage = R"(/," ERROR LOCATING INVERSION OPERATORS",/)";
  for (const auto& record : fortio::format(kMessage)) {
    std::cerr << record << '\n';
  }
  std::cerr.flush();
  fortio::write(cact.listing_unit, kMessage);
  fortio::note_fatal_message_shown();
  fortio::stop(fortio::kFatal);
}

// Input operators equal to an earlier one (after the translations are in the home cell) are
// dropped before the closure: the closure only compares products with the list, so a repeated
// entry would stay and make the group order and every later table wrong. Numbers in the note
// are the operators' positions in the list as read.
void drop_repeated_operators(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& symmi = vrun.symmi;
  auto ops = sym_op_view(vrun.symmf);
  const int n = symmi.nsym;
  std::array<int, kMaxOperators + 1> input_number{};
  int kept = 0;
  for (int k = 1; k <= n; ++k) {
    int earlier = 0;
    for (int e = 1; e <= kept && earlier == 0; ++e) {
      if (same_operator(vrun, ops, e, ops.at(1, 1, k))) earlier = e;
    }
    if (earlier != 0) {
      fortio::write(cact.listing_unit,
                    R"(/," Note - symmetry operator",I3," repeats operator",I3," and is ignored",/)",
                    k, input_number[static_cast<std::size_t>(earlier)]);
      continue;
    }
    ++kept;
    input_number[static_cast<std::size_t>(kept)] = k;
    if (kept != k) {
      for (int c = 1; c <= 4; ++c) {
        for (int r = 1; r <= 4; ++r) ops(r, c, kept) = ops(r, c, k);
      }
    }
  }
  symmi.nsym = kept;
}

// Passes of products until no new operator appears: each pass multiplies every pair that an
// earlier pass has not, so at the end every pair of final operators has been multiplied once
// and the multiplication table and the inverses are complete.
void close_group(VestromalRun& vrun) {
  auto& symmi = vrun.symmi;
  auto ops = sym_op_view(vrun.symmf);
  auto mult = mult_tab_view(vrun.symmf);
  int done = 0;  // operators already multiplied among themselves
  bool appended = true;
  while (appended) {
    appended = false;
    const int n = symmi.nsym;
    for (int i = 1; i <= n; ++i) {
      for (int j = (i <= done ? done + 1 : 1); j <= n; ++j) {
        Mat4 p{};
        for (int c = 1; c <= 4; ++c) {
          for (int r = 1; r <= 4; ++r) {
            double s = 0.0;
            for (int l = 1; l <= 4; ++l) s += ops(r, l, i) * ops(l, c, j);
            p[static_cast<std::size_t>((c - 1) * 4 + (r - 1))] = s;
          }
        }
        cktr(vrun, FView<double, 1>(p.data() + 12, {3}));
        int found = 0;
        ckmt(vrun, FView<const double, 2>(p.data(), {4, 4}), ops, i, j, found, mult);
        if (found == 0) appended = true;
      }
    }
    done = n;
  }
}

// The pure inversion and the determinant sign of every operator, from its crystal form.
void classify_operators(VestromalRun& vrun, bool& improper) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  symmf.inversion_op = 0;
  symmf.has_inversion = shared::kFalse;
  improper = false;
  for (int k = 1; k <= symmi.nsym; ++k) {
    double w_rot[3][3];
    double w_tr[3];
    crystal_form(vrun, k, w_rot, w_tr);
    bool inversion = true;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (std::round(w_rot[i][j]) != (i == j ? -1.0 : 0.0)) inversion = false;
      }
      if (std::round(w_tr[i]) != 0.0) inversion = false;
    }
    if (inversion) {
      symmf.inversion_op = k;
      symmf.has_inversion = shared::kTrue;
    }
    const double det = w_rot[0][0] * (w_rot[1][1] * w_rot[2][2] - w_rot[1][2] * w_rot[2][1]) -
                       w_rot[0][1] * (w_rot[1][0] * w_rot[2][2] - w_rot[1][2] * w_rot[2][0]) +
                       w_rot[0][2] * (w_rot[1][0] * w_rot[2][1] - w_rot[1][1] * w_rot[2][0]);
    if (std::abs(det - 1.0) < 1.0e-6) {
      symmf.det_sign(k) = 1;
    } else if (std::abs(det + 1.0) < 1.0e-6) {
      symmf.det_sign(k) = -1;
      improper = true;
    } else {
      stop_bad_determinant(vrun);
    }
  }
}

// Proper operators first in their current order, then the improper coset g0·(proper ones),
// g0 being the pure inversion when there is one, else the first improper operator; every
// per-operator table follows its operators and is renumbered.
void reorder_operators(VestromalRun& vrun, bool improper) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const int n = symmi.nsym;
  auto ops = sym_op_view(vrun.symmf);
  auto mult = mult_tab_view(vrun.symmf);
  std::array<int, kMaxOperators + 1> old_of{};  // old number at each new position
  std::array<int, kMaxOperators + 1> new_of{};  // new position of each old number
  int p = 0;
  for (int k = 1; k <= n; ++k) {
    if (symmf.det_sign(k) == 1) old_of[static_cast<std::size_t>(++p)] = k;
  }
  if (improper) {
    int g0 = symmf.inversion_op;
    for (int k = 1; k <= n && g0 == 0; ++k) {
      if (symmf.det_sign(k) == -1) g0 = k;
    }
    for (int m = 1; m <= n / 2; ++m) {
      old_of[static_cast<std::size_t>(p + m)] = mult(g0, old_of[static_cast<std::size_t>(m)]);
    }
  }
  for (int a = 1; a <= n; ++a) new_of[static_cast<std::size_t>(old_of[static_cast<std::size_t>(a)])] = a;

  const SymmetryOperators before = symmf;
  const GroupTables counts = symmi;
  for (int a = 1; a <= n; ++a) {
    const int oa = old_of[static_cast<std::size_t>(a)];
    for (int c = 1; c <= 4; ++c) {
      for (int r = 1; r <= 4; ++r) ops(r, c, a) = before.sym_op(r, c, oa);
    }
    symmf.det_sign(a) = before.det_sign(oa);
    symmi.inverse_op(a) = new_of[static_cast<std::size_t>(counts.inverse_op(oa))];
    for (int b = 1; b <= n; ++b) {
      const int ob = old_of[static_cast<std::size_t>(b)];
      mult(a, b) = new_of[static_cast<std::size_t>(before.mult_tab(oa, ob))];
    }
  }
  if (symmf.inversion_op != 0) {
    symmf.inversion_op = new_of[static_cast<std::size_t>(symmf.inversion_op)];
  }
}

// Generators: the lowest operator not yet reached is the next generator, and everything its
// products with the operators reached so far give is marked as generated.
void choose_generators(VestromalRun& vrun) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const int n = symmi.nsym;
  const auto mult = mult_tab_view(vrun.symmf);
  for (;;) {
    int next = 0;
    for (int k = 1; k <= n && next == 0; ++k) {
      if (symmf.gen_flag(k) == 0) next = k;
    }
    if (next == 0) return;
    symmf.gen_flag(next) = 1;
    bool changed = true;
    while (changed) {
      changed = false;
      for (int m = 1; m <= n; ++m) {
        if (symmf.gen_flag(m) == 0) continue;
        for (int l = 1; l <= n; ++l) {
          if (symmf.gen_flag(l) == 0) continue;
          if (symmf.gen_flag(mult(m, l)) == 0) {
            symmf.gen_flag(mult(m, l)) = -1;
            changed = true;
          }
        }
      }
    }
  }
}

}  // namespace

void defsym(VestromalRun& vrun) {
  auto& crrep = vrun.crrep;
  matrix(vrun);
  class_(vrun, mult_tab_view(vrun.symmf));
  matout(vrun);
  dhar(vrun, char_re_view(vrun.crrep), char_im_view(vrun.crrep), mult_tab_view(vrun.symmf));
  classn(vrun, char_re_view(vrun.crrep), char_im_view(vrun.crrep));
  classi(vrun, char_re_view(vrun.crrep), char_im_view(vrun.crrep));
  proprp(vrun, sym_op_view(vrun.symmf), char_re_view(vrun.crrep), char_im_view(vrun.crrep),
         FView<double, 1>(crrep.mat_store.data(), {kMatStoreSize}), kMatStoreSize);
}

void matrix(VestromalRun& vrun) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  for (int k = 1; k <= symmi.nsym; ++k) symmf.gen_flag(k) = 0;
  if (symmi.nsym >= 2) {
    auto ops = sym_op_view(vrun.symmf);
    for (int k = 1; k <= symmi.nsym; ++k) cktr(vrun, translation(ops, k));
    drop_repeated_operators(vrun);
    close_group(vrun);
  } else {
    symmf.mult_tab(1, 1) = 1;
    symmi.inverse_op(1) = 1;
  }
  bool improper = false;
  classify_operators(vrun, improper);
  reorder_operators(vrun, improper);
  choose_generators(vrun);
}

void ckmt(VestromalRun& vrun, FView<const double, 2> p, FView<double, 3> ops, int i, int j, int& found,
          FView<int, 2> mult) {
  auto& symmi = vrun.symmi;
  for (int k = 1; k <= symmi.nsym; ++k) {
    if (same_operator(vrun, ops, k, p.data())) {
      found = k;
      mult(i, j) = k;
      if (k == 1) {
        symmi.inverse_op(i) = j;
        symmi.inverse_op(j) = i;
      }
      return;
    }
  }
  if (symmi.nsym + 1 > kMaxOperators) {
    fatal(vrun.cact, R"(" ERROR IN SPACE GROUP SET UP, MORE THAN 48 OPERATORS")");
    fortio::stop(fortio::kFatal);
  }
  ++symmi.nsym;
  for (int c = 1; c <= 4; ++c) {
    for (int r = 1; r <= 4; ++r) ops(r, c, symmi.nsym) = p(r, c);
  }
  found = 0;
  mult(i, j) = symmi.nsym;
}

void matout(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const int lu = cact.listing_unit;
  const auto ops = sym_op_view(vrun.symmf);
  fortio::write(lu, R"(/," ROTATION MATRICES OF SPACE GROUP ARE",/,11X,"ORTHOGONAL COORDINATES",28X,)"
                    R"("CRYSTAL COORDINATES",16X,"CLASS",//)");
  for (int k = 1; k <= symmi.nsym; ++k) {
    double w_rot[3][3];
    double w_tr[3];
    crystal_form(vrun, k, w_rot, w_tr);
    fortio::ItemList items;
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) items.add(ops(r, c, k));
      for (int c = 0; c < 3; ++c) items.add(w_rot[r - 1][c]);
      items.add(w_tr[r - 1]);
      if (r == 1) items.add(symmi.op_class(k));
    }
    fortio::write_items(lu, "4(1X,F10.6),5X,4(1X,F10.6),I8,/,2(4(1X,F10.6),5X,4(1X,F10.6),/)",
                        items.items);
  }
  if (prcntl.group_table > 1) {
    // Rows of at most 24 entries; a longer row goes on below its first entry.
    fortio::write(lu, R"(/," GROUP MULTIPLICATION TABLE ")");
    fortio::ItemList columns;
    for (int j = 1; j <= symmi.nsym; ++j) columns.add(j);
    fortio::write_items(lu, "8X,24(1X,I3),:,/,(8X,24(1X,I3))", columns.items);
    for (int i = 1; i <= symmi.nsym; ++i) {
      fortio::ItemList row;
      row.add(i);
      for (int j = 1; j <= symmi.nsym; ++j) row.add(symmf.mult_tab(i, j));
      fortio::write_items(lu, "1X,I3,4X,24(1X,I3),:,/,(8X,24(1X,I3))", row.items);
    }
  }
}

}  // namespace vestromal
