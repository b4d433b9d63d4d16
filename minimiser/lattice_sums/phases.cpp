// minimiser/lattice_sums/phases.cpp — structure-factor phases by recurrence.
#include "lattice_sums/phases.hpp"

#include <algorithm>
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "evaluation/sum_constants.hpp"
#include "evaluation/energy_terms.hpp"
#include "math_constants.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {
namespace {

// e^{i(n+1)θ} = e^{inθ}·e^{iθ} for every atom: columns (cn, sn) from (c1, s1), n atoms.
inline void next_power(const double* cn, const double* sn, const double* c1, const double* s1,
                       double* cout, double* sout, int n) {
  for (int a = 0; a < n; ++a) {
    cout[a] = cn[a] * c1[a] - sn[a] * s1[a];
    sout[a] = cn[a] * s1[a] + sn[a] * c1[a];
  }
}

}  // namespace

void pack_phase_rows(const RunModel& model, PhaseRows& phasrw) {
  int r = 0;
  for (int s = 1; s <= model.basis_species_count; ++s) {
    for (int a = model.species_atoms(1, s); a <= model.species_atoms(2, s); ++a) {
      ++r;
      phasrw.atom(r) = a;
      phasrw.row(a) = r;
    }
  }
}

void vcos(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n) {
  for (int i = 1; i <= n; ++i) {
    y(1 + static_cast<long>(i - 1) * incy) = std::cos(x(1 + static_cast<long>(i - 1) * incx));
  }
}

void vsin(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n) {
  for (int i = 1; i <= n; ++i) {
    y(1 + static_cast<long>(i - 1) * incy) = std::sin(x(1 + static_cast<long>(i - 1) * incx));
  }
}

void rcal1(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges, FView<int, 1> irow,
           FView<double, 2> phz, FView<double, 2> phhk, int /*nhk*/, int nrows, PhaseRows& phasrw) {
  const FractionalSites& fractional = crystal.fractional_sites;
  const int nbas = model.basis_atoms;
  const int n1 = ranges.nr1 - 1;
  const int n2 = ranges.nr2 - 1;
  const int n3 = ranges.nr3 - 1;
  if (nbas < 1) return;

  // 1. Packed order and the three phases θj = 2π f_j of every atom.
  pack_phase_rows(model, phasrw);
  FArray<double, 2> theta;  // written in full below, as are PHX and PHY
  theta.resize_for_overwrite(nbas, 3);
  for (int c = 1; c <= 3; ++c) {
    for (int r = 1; r <= nbas; ++r) theta(r, c) = shared::kTwoPi * fractional.frac(phasrw.atom(r), c);
  }

  // 2. First powers. The tables always have room for them, also when a range is 1 (a cell edge
  //    shorter than the reciprocal cut-off allows, where no vector uses that index).
  FArray<double, 2> phx, phy;
  phx.resize_for_overwrite(nbas, 2 * std::max(n1, 1));
  phy.resize_for_overwrite(nbas, 2 * std::max(n2, 1));
  auto col = [nbas](FArray<double, 2>& t, int c) { return FView<double, 1>(t.at(1, c), {nbas}); };
  auto zcol = [&](int c) { return FView<double, 1>(phz.at(1, c), {nbas}); };
  auto tcol = [&](int c) { return FView<double, 1>(theta.at(1, c), {nbas}); };
  vcos(tcol(1), 1, col(phx, 1), 1, nbas);
  vsin(tcol(1), 1, col(phx, 2), 1, nbas);
  vcos(tcol(2), 1, col(phy, 1), 1, nbas);
  vsin(tcol(2), 1, col(phy, 2), 1, nbas);
  vcos(tcol(3), 1, zcol(2), 1, nbas);
  vsin(tcol(3), 1, zcol(3), 1, nbas);
  std::fill(phz.at(1, 1), phz.at(1, 1) + nbas, 1.0);

  // 3. Higher powers e^{inθ} by the recurrence, atom by atom.
  for (int h = 2; h <= n1; ++h) {
    next_power(phx.at(1, 2 * h - 3), phx.at(1, 2 * h - 2), phx.at(1, 1), phx.at(1, 2), phx.at(1, 2 * h - 1),
               phx.at(1, 2 * h), nbas);
  }
  for (int k = 2; k <= n2; ++k) {
    next_power(phy.at(1, 2 * k - 3), phy.at(1, 2 * k - 2), phy.at(1, 1), phy.at(1, 2), phy.at(1, 2 * k - 1),
               phy.at(1, 2 * k), nbas);
  }
  for (int l = 2; l <= n3; ++l) {
    next_power(phz.at(1, 2 * l - 2), phz.at(1, 2 * l - 1), phz.at(1, 2), phz.at(1, 3), phz.at(1, 2 * l),
               phz.at(1, 2 * l + 1), nbas);
  }

  // 4. Row factors e^{i(hθ1 + kθ2)} of the used rows, in row order: slot s of every atom is the
  //    column s of PHHK.
  const long ld = phhk.extent(1);
  double* out = phhk.data();
  int s = 1;
  auto store = [&](auto value) {  // two slots: cos φ, sin φ of every atom
    double* oc = out + (s - 1) * ld;
    double* os = out + s * ld;
    for (int a = 0; a < nbas; ++a) value(a, oc[a], os[a]);
    s += 2;
  };
  if (nrows >= 2 && irow(1) == 1) {
    for (int a = 0; a < nbas; ++a) out[a] = 1.0;
    s = 2;
  }
  int r = 1;
  for (int h = 1; h <= n1; ++h) {
    ++r;
    if (irow(r) != 1) continue;
    const double* ch = phx.at(1, 2 * h - 1);
    const double* sh = phx.at(1, 2 * h);
    store([&](int a, double& c, double& sn) { c = ch[a]; sn = sh[a]; });
  }
  for (int k = 1; k <= n2; ++k) {
    const double* ck = phy.at(1, 2 * k - 1);
    const double* sk = phy.at(1, 2 * k);
    ++r;
    if (irow(r) == 1) store([&](int a, double& c, double& sn) { c = ck[a]; sn = sk[a]; });
    for (int h = 1; h <= n1; ++h) {
      const double* ch = phx.at(1, 2 * h - 1);
      const double* sh = phx.at(1, 2 * h);
      const bool plus = irow(r + 1) == 1;
      const bool minus = irow(r + 2) == 1;
      r += 2;
      if (plus) {
        store([&](int a, double& c, double& sn) {
          c = ch[a] * ck[a] - sh[a] * sk[a];
          sn = sh[a] * ck[a] + ch[a] * sk[a];
        });
      }
      if (minus) {
        store([&](int a, double& c, double& sn) {
          c = ch[a] * ck[a] + sh[a] * sk[a];
          sn = sh[a] * ck[a] - ch[a] * sk[a];
        });
      }
    }
  }
}

void rcalm1(FView<double, 2> phz, FView<double, 2> phhk, FView<double, 2> phg, FView<int, 2> ilay,
            FView<int, 1> irow, int nrows, int first, int last, int /*nhk*/, int nbas, int& ncols,
            int& noff) {
  noff = 0;
  for (int l = 1; l < first; ++l) noff += ilay(nrows, l);
  ncols = 0;
  if (nbas < 1) return;
  const long ld = phhk.extent(1);
  const double* hk = phhk.data();
  int c = 1;
  // Column pair c, c+1 of PHG for every atom.
  auto out = [&](int col) { return phg.at(1, col); };

  for (int layer = first; layer <= last; ++layer) {
    if (layer == 1) {
      // l = 0: the phase of a kept vector is its row factor.
      int u = irow(1) + 1;
      for (int r = 2; r <= nrows - 1; ++r) {
        if (ilay(r, 1) == 1) {
          double* pc = out(c);
          double* ps = out(c + 1);
          for (int a = 0; a < nbas; ++a) {
            pc[a] = hk[(u - 1) * ld + a];
            ps[a] = hk[u * ld + a];
          }
          c += 2;
        }
        u += 2 * irow(r);
      }
      continue;
    }
    // l = layer - 1: e^{i(φ ± lθ3)} = row factor × layer factor (or its conjugate).
    const int l = layer - 1;
    const double* zc = phz.at(1, 2 * l);
    const double* zs = phz.at(1, 2 * l + 1);
    if (ilay(1, layer) == 1) {
      double* pc = out(c);
      double* ps = out(c + 1);
      for (int a = 0; a < nbas; ++a) {
        pc[a] = zc[a] * hk[a];
        ps[a] = zs[a] * hk[a];
      }
      c += 2;
    }
    int u = irow(1) + 1;
    for (int r = 2; r <= nrows - 1; ++r) {
      const int code = ilay(r, layer);
      if (code & 1) {  // +l
        double* pc = out(c);
        double* ps = out(c + 1);
        for (int a = 0; a < nbas; ++a) {
          const double cp = hk[(u - 1) * ld + a], sp = hk[u * ld + a];
          pc[a] = cp * zc[a] - sp * zs[a];
          ps[a] = cp * zs[a] + zc[a] * sp;
        }
        c += 2;
      }
      if (code & 2) {  // -l
        double* pc = out(c);
        double* ps = out(c + 1);
        for (int a = 0; a < nbas; ++a) {
          const double cp = hk[(u - 1) * ld + a], sp = hk[u * ld + a];
          pc[a] = sp * zs[a] + cp * zc[a];
          ps[a] = sp * zc[a] - zs[a] * cp;
        }
        c += 2;
      }
      u += 2 * irow(r);
    }
  }
  ncols = c - 1;
}

}  // namespace kalmort
