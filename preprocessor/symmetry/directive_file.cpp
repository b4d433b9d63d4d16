// preprocessor/symmetry/directive_file.cpp — writing the directive file.
#include "symmetry/directive_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "centring_factor.hpp"
#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/atom_labels.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/dialogue.hpp"
#include "structure/fdat_store.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/multipole_store.hpp"
#include "symmetry/multipole_file.hpp"
#include "symmetry/potential_file.hpp"
#include "structure/potential_store.hpp"
#include "symmetry/subgroup_files.hpp"

namespace vestromal {

namespace {

using shared::ltrue;

constexpr int kOut = kDirectiveUnit;
constexpr double kCutoff = 15.0;  // Å: the repulsion-dispersion and higher-multipole cut-off
constexpr int kTitleLine = 80;

void line(const char* layout, const char* text) { fortio::write(kOut, layout, text); }

std::string key_of(const std::string& label) { return label.substr(0, 10); }

int index_of(const std::vector<std::string>& list, const std::string& entry) {
  const auto it = std::find(list.begin(), list.end(), entry);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The cell atoms species by species, within a species by asymmetric-unit atom, within that by
// the cell atoms generated from it.
std::vector<int> basis_walk(VestromalRun& vrun) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  const auto& ap = atom_indices.atom_pointer;
  std::vector<int> walk;
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    for (int r = ap.species(2, s); r <= ap.species(3, s); ++r) {
      for (int w = ap.inequivalent(1, r); w <= ap.inequivalent(2, r); ++w) walk.push_back(w);
    }
  }
  return walk;
}

// The same atoms in the order KALMORT keeps its basis after reading it: grouped by label
// characters 1-10, the groups in order of their first atom, each group in walk order.
std::vector<int> kalmort_species_order(VestromalRun& vrun, const std::vector<int>& walk) {
  auto& system = vrun.system;
  std::vector<std::string> keys;
  std::vector<std::vector<int>> groups;
  for (int w : walk) {
    const std::string key = key_of(system.atoms(w).label);
    int g = index_of(keys, key);
    if (g < 0) {
      keys.push_back(key);
      groups.emplace_back();
      g = static_cast<int>(keys.size()) - 1;
    }
    groups[static_cast<std::size_t>(g)].push_back(w);
  }
  std::vector<int> order;
  for (const auto& g : groups) order.insert(order.end(), g.begin(), g.end());
  return order;
}

// Label, position (the foreshortened one for hydrogen when foreshortening is on) and molecule.
// KALMORT reads the line word by word: a cell of a thousand molecules or more widens the
// molecule field.
void write_atom_line(VestromalRun& vrun, int w, bool foreshorten) {
  auto& system = vrun.system;
  const Atom& a = system.atoms(w);
  // Hydrogen of any mass: deuterium and tritium are foreshortened as hydrogen is.
  const bool hydrogen = shared::atom_library::elem_libr(a.element).atomic_number == 1;
  const std::array<double, 3>& r = foreshorten && hydrogen ? a.foreshortened : a.position;
  fortio::write(kOut, "A15,1X,3(F18.13,4X),I3", a.label, r[0], r[1], r[2], fortio::wide(a.molecule));
}

SiteMatch find_site(VestromalRun& vrun, int w) { return multipole_site(vrun, w); }

// Mirror parities (-1)^(l+m) of the multipole components Q00 ... Q44s: an inversion image
// carries its partner's moments with the odd components negated.
constexpr std::array<int, kMultipoleComponents> kMultipoleMirror = {1,  -1, 1, 1,  1,  -1, -1, 1, 1,
                                                                    -1, 1,  1, -1, -1, 1,  1,  1, -1,
                                                                    -1, 1,  1, -1, -1, 1,  1};

// Signs of the 36 lower-triangle polarisability values. Components Q10 Q11c Q11s Q20 Q21c Q21s
// Q22c Q22s have mirror parities p; value (i, j) of a mirrored site takes p_i p_j. The
// dipole-quadrupole values are rows 4-8, columns 1-3.
constexpr std::array<int, 8> kComponentParity = {-1, 1, 1, 1, -1, -1, 1, 1};

struct PolarisabilitySigns {
  std::array<int, 36> mirrored{};
  std::array<bool, 36> dipole_quadrupole{};
  PolarisabilitySigns() {
    int k = 0;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j <= i; ++j, ++k) {
        mirrored[static_cast<std::size_t>(k)] = kComponentParity[static_cast<std::size_t>(i)] *
                                                kComponentParity[static_cast<std::size_t>(j)];
        dipole_quadrupole[static_cast<std::size_t>(k)] = i >= 3 && j < 3;
      }
    }
  }
};

// Zero multipoles: a charge and a dipole for an atom of a molecule, the charge alone (a site
// record of rank 0) for a free ion (molecule number 0).
void placeholder_multipoles(bool free_ion) {
  if (free_ion) {
    const double zero = 0.0;
    fortio::write(kOut, "1X,A5,2X,I1", "LEVEL", 0);
    write_multipole_rows(kOut, 0, &zero);
    return;
  }
  line("A7", "LEVEL 1");
  line("A3", "0.0");
  line("A", "0.0  0.0  0.0");
}

// A free ion is a single site without axes: KALMORT makes an atom without a molecule number a
// free ion (translations only) when its multipoles stop at the charge, and a rotating molecule
// of one site otherwise, whose rotations no energy term would hold and which the
// symmetry-adapted coordinates of the interface file do not count. So a free ion gets the
// charge of its site alone; moments above it, which no axes could orient, are named in the
// listing when they are not zero.
void free_ion_multipoles(VestromalRun& vrun, const Atom& a, const SiteMatch& s, WrittenSites& sites, int w) {
  auto& cact = vrun.cact;
  auto& punc = vrun.punc;
  const double charge = punc.components(1, s.site);
  bool dropped = false;
  for (int q = 2; q <= kMultipoleComponents && q <= (punc.ranks(s.site) + 1) * (punc.ranks(s.site) + 1); ++q) {
    dropped = dropped || punc.components(q, s.site) != 0.0;
  }
  if (dropped) {
    fortio::write(cact.listing_unit,
                  R"(/," Note - atom ",A15," is a free ion: only the charge of its multipole site is written",/)",
                  a.label);
  }
  sites.qq(1, w) = charge;
  sites.jlimit(w) = 0;
  fortio::write(kOut, "1X,A5,2X,I1", "LEVEL", 0);
  write_multipole_rows(kOut, 0, &sites.qq(1, w));
}

// The BASI section's atoms with their multipole records; fills the site map, the written values
// and the site-type, element and label lists.
struct BasisTypes {
  std::vector<std::string> elements;  // label characters 1-2, first appearance
  std::vector<std::string> labels;    // full label of the atom that started each site type
  int count = 0;                      // site types started (counted on through the POLZ pass)
};

void basis_pass(VestromalRun& vrun, const std::vector<int>& walk, bool foreshorten, BasisTypes& types, WrittenSites& sites) {
  auto& punc = vrun.punc;
  auto& system = vrun.system;
  std::vector<std::string> keys;
  const bool read = ltrue(punc.multipoles_read);
  for (int w : walk) {
    const Atom& a = system.atoms(w);
    write_atom_line(vrun, w, foreshorten);
    const std::string key = key_of(a.label);
    const int m = index_of(keys, key);
    if (index_of(types.elements, a.label.substr(0, 2)) < 0) types.elements.push_back(a.label.substr(0, 2));
    if (m >= 0) {
      punc.site_map(w) = -(m + 1);
      line("A4", "DUPL");
      continue;
    }
    punc.site_map(w) = ++types.count;
    types.labels.push_back(a.label);
    keys.push_back(key);
    const bool free_ion = a.molecule == 0;
    if (!read) {
      placeholder_multipoles(free_ion);
      continue;
    }
    const SiteMatch s = find_site(vrun, w);
    if (s.site == 0) {
      tell(vrun.cact, R"(/," Warning - no multipole site for atom ",A15,", zero multipoles written",/)", a.label);
      placeholder_multipoles(free_ion);
      continue;
    }
    if (free_ion) {
      free_ion_multipoles(vrun, a, s, sites, w);
      continue;
    }
    const int rank = punc.ranks(s.site);
    for (int q = 1; q <= kMultipoleComponents; ++q) {
      const int sign = s.mirrored ? kMultipoleMirror[static_cast<std::size_t>(q - 1)] : 1;
      sites.qq(q, w) = sign * punc.components(q, s.site);
    }
    sites.jlimit(w) = rank;
    fortio::write(kOut, "1X,A5,2X,I1", "LEVEL", rank);
    write_multipole_rows(kOut, rank, &sites.qq(1, w));
  }
}

// A free ion whose site has a polarisability: the values are given in a molecule's local axes
// (z, x, y of the dipole components), and a free ion, bonded to nothing, has none to turn them
// into the crystal's; copies of the ion related by symmetry would need them turned. So it is
// written as not polarisable, and the user hears why and what to do.
void warn_free_ion_polarisability(VestromalRun& vrun, const Atom& a, int site) {
  const double* v = &vrun.punc.polarisabilities(1, site);
  if (polarisability_rank(v[36]) < 1 || std::all_of(v, v + 36, [](double x) { return x == 0.0; })) return;
  tell(vrun.cact, R"(/," Warning - atom ",A15," is a free ion (bonded to nothing): the polarisability of its site in",/,)"
                  R"(1X,A," is not written (LEVEL 0, not polarisable). The file gives polarisabilities in a",/,)"
                  R"(" molecule's local axes, which a free ion has none of; to make the ion polarisable, give its",/,)"
                  R"(" values in the POLZ section of the directive file by hand, in the crystal axes.",/)",
       a.label, trim_trailing(vrun.neigh_tables.pufile) + ".pol");
}

// The POLZ section: the same atoms in KALMORT's species order, each site type with the
// polarisabilities of its multipole site.
void polarisability_pass(VestromalRun& vrun, const std::vector<int>& order, bool foreshorten, BasisTypes& types, WrittenSites& sites) {
  auto& punc = vrun.punc;
  auto& system = vrun.system;
  static const PolarisabilitySigns signs;
  std::vector<std::string> keys;
  for (int w : order) {
    const Atom& a = system.atoms(w);
    write_atom_line(vrun, w, foreshorten);
    const std::string key = key_of(a.label);
    const int m = index_of(keys, key);
    if (m >= 0) {
      punc.site_map(w) = -(m + 1);
      line("A4", "DUPL");
      continue;
    }
    punc.site_map(w) = ++types.count;
    keys.push_back(key);
    // A free ion has no local axes, in which the polarisability file gives its values: it is
    // written as not polarisable, and a polarisability its site has is named as dropped.
    if (a.molecule == 0) {
      const SiteMatch s = find_site(vrun, w);
      if (s.site > 0 && s.site <= punc.npol_sites) warn_free_ion_polarisability(vrun, a, s.site);
      line("A7", "LEVEL 0");
      continue;
    }
    const SiteMatch s = find_site(vrun, w);
    // No multipole site, or one beyond the sites the polarisability file gives (it keeps its
    // zero polarisabilities, rank 0): the atom is not polarisable, and the user hears of it.
    if (s.site == 0 || s.site > punc.npol_sites) {
      tell(vrun.cact, R"(/," Warning - no polarisability site for atom ",A15,", not polarisable",/)", a.label);
    }
    if (s.site == 0) {
      line("A7", "LEVEL 0");
      continue;
    }
    const double* v = &punc.polarisabilities(1, s.site);
    const int rank = polarisability_rank(v[36]);
    std::array<double, 36> written{};
    for (std::size_t k = 0; k < 36; ++k) {
      const int dq = signs.dipole_quadrupole[k] ? -1 : 1;
      written[k] = (s.mirrored ? signs.mirrored[k] : dq) * v[k];
      sites.aalphas(static_cast<long>(k) + 1, w) = (s.mirrored ? dq : 1) * v[k];
    }
    sites.aalphas(kPolarisabilityValues, w) = v[36];
    sites.jlimit(w) = rank;
    fortio::write(kOut, "1X,A5,2X,I1", "LEVEL", rank);
    write_polarisability_rows(kOut, rank, written.data());
  }
}

// The field of a range limit: two decimals, or as many more (up to eight) as the value from the
// potential file holds, so that KALMORT reads the range the file gives (and the limits where
// one range meets the next stay equal).
std::string range_field(double v) {
  for (int d = 2; d < 8; ++d) {
    const double scaled = v * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::fabs(scaled))) {
      return "F" + std::to_string(6 + d) + "." + std::to_string(d);
    }
  }
  return "F14.8";
}

// The pair blocks of the POTE section: for every pair of potential types present, the file's
// potentials of that pair in either order, or a placeholder Buckingham potential. Returns the
// pairs that got the placeholder.
std::vector<std::pair<std::string, std::string>> pair_blocks(VestromalRun& vrun, const std::vector<std::string>& types, bool have_file) {
  auto& cpot = vrun.cpot;
  auto& cpotch = vrun.cpotch;
  auto& engani = vrun.engani;
  auto& potani = vrun.potani;
  std::vector<std::pair<std::string, std::string>> missing;
  for (std::size_t i = 0; i < types.size(); ++i) {
    for (std::size_t j = i; j < types.size(); ++j) {
      bool written = false;
      for (int p = 1; have_file && p <= cpot.npot; ++p) {
        const std::string& a = cpotch.first(p);
        const std::string& b = cpotch.second(p);
        if (!((a == types[i] && b == types[j]) || (a == types[j] && b == types[i]))) continue;
        written = true;
        fortio::write(kOut, "A4,2X,2(A4,4X)", cpotch.kind, a, b);
        if (cpotch.kind == "BUCK") {
          const std::string layout = "F16.6,1X,F16.8,1X,F16.6,1X," + range_field(cpot.values(4, p)) + ",1X," +
                                     range_field(cpot.values(5, p));
          fortio::write(kOut, layout, cpot.values(1, p), cpot.values(2, p), cpot.values(3, p), cpot.values(4, p),
                        cpot.values(5, p));
        } else {
          const std::string layout = "F12.6,1X,F12.8,1X,F10.4,1X,F10.4,1X,F10.4,1X," + range_field(cpot.values(6, p)) +
                                     ",1X," + range_field(cpot.values(7, p));
          fortio::write(kOut, layout, cpot.values(1, p), cpot.values(2, p), cpot.values(3, p), cpot.values(4, p),
                        cpot.values(5, p), cpot.values(6, p), cpot.values(7, p));
        }
        if (ltrue(potani.anisotropic(p))) {
          fortio::write(kOut, "A4,2X,2(A4,4X)", "ANIS", a, b);
          for (int t = 1; t <= engani.nterms(p); ++t) {
            fortio::write(kOut, "5I4,F12.8", engani.indices(1, t, p), engani.indices(2, t, p), engani.indices(3, t, p),
                          engani.indices(4, t, p), engani.indices(5, t, p), potani.coefficient(t, p));
          }
        }
      }
      if (!written) {
        fortio::write(kOut, "A4,2X,2(A4,4X)", "BUCK", types[i], types[j]);
        line("A25", "0.0  1.0  0.0   0.0  30.0");
        missing.emplace_back(types[i], types[j]);
      }
      line("A4", "ENDS");
    }
  }
  return missing;
}

// The placeholder has neither repulsion nor dispersion: a crystal relaxed with it collapses
// wherever the electrostatics pull, so the user must hear of every such pair.
void report_missing_potentials(VestromalRun& vrun, const std::vector<std::pair<std::string, std::string>>& missing) {
  auto& neigh_tables = vrun.neigh_tables;
  if (missing.empty()) return;
  tell(vrun.cact, R"(/," Warning - no potential for",I5," pairs of potential types: the directive file ",A,/,)"
       R"(" holds placeholder blocks for them, with no repulsion and no dispersion:")",
       static_cast<int>(missing.size()), neigh_tables.file);
  std::vector<std::string> names;
  for (const auto& [a, b] : missing) {
    names.push_back(a);
    names.push_back(b);
  }
  tell(vrun.cact, "(6(3X,A4,1X,A4))", names);
  tell(vrun.cact, R"(" Fill them in (or give a potential file that has them) before relaxing the crystal",/)");
}

// The SPEC lines: one per element code (label characters 1-2), the code KALMORT takes masses
// by, with the element's mass. Deuterium and tritium are hydrogen, labelled H_, and carry their
// own masses: a crystal of one of them gets that mass under H_, so that it differs from its
// hydrogen form in the masses alone. A crystal holding more than one of them cannot give each
// its mass under the one code: it gets the mass of the most numerous, and the user hears so.
void species_masses(VestromalRun& vrun) {
  const auto& types = vrun.atom_indices_types;
  const auto& system = vrun.system;
  std::vector<int> atoms_of(static_cast<std::size_t>(shared::atom_library::kElementRecords) + 1, 0);
  for (int a = 1; a <= system.natoms; ++a) ++atoms_of[static_cast<std::size_t>(system.atoms(a).element)];
  std::vector<int> written;  // the record written for each code, in the order of the elements
  for (int e = 1; e <= types.nielem; ++e) {
    const int r = types.elem_cell(e);
    const auto& record = shared::atom_library::elem_libr(r);
    auto same_code = [&record](int w) { return shared::atom_library::elem_libr(w).symbol == record.symbol; };
    const auto found = std::find_if(written.begin(), written.end(), same_code);
    if (found == written.end()) {
      written.push_back(r);
    } else if (atoms_of[static_cast<std::size_t>(r)] > atoms_of[static_cast<std::size_t>(*found)]) {
      *found = r;
    }
  }
  for (int r : written) {
    const auto& record = shared::atom_library::elem_libr(r);
    fortio::write(kOut, "1X,A2,1X,F4.1,2X,F10.6", record.symbol, 0.0, record.mass);
    std::string held;  // the other records of the code present, with their atoms
    for (int e = 1; e <= types.nielem; ++e) {
      const int q = types.elem_cell(e);
      const auto& other = shared::atom_library::elem_libr(q);
      // Records of one code and one mass (a carbon named Cc, a polar hydrogen Hp) are one kind
      // here: SPEC gives them their own mass.
      if (q == r || other.symbol != record.symbol || other.mass == record.mass || atoms_of[static_cast<std::size_t>(q)] == 0) {
        continue;
      }
      held += ", " + std::to_string(atoms_of[static_cast<std::size_t>(q)]) + " " + std::string(other.type_label.substr(0, 1));
    }
    if (held.empty()) continue;
    tell(vrun.cact, R"(/," Warning - the cell holds atoms of one element code, ",A2,", with different masses (",I0,1X,A,A,").",/,)"
                    R"(" KALMORT gives all the mass of one (SPEC): the directive file gives them",F10.6,", that of ",A,".",/,)"
                    R"(" The energies and the relaxed structure do not depend on masses; the phonon frequencies do.",/)",
         record.symbol, atoms_of[static_cast<std::size_t>(r)], std::string(record.type_label.substr(0, 1)), held,
         record.mass, std::string(record.type_label.substr(0, 1)));
  }
}

// One bond cut-off line per pair of elements (list order, first element outer) for which an atom
// that started a site type has a bond from the first element to the second: the bond-length
// table's maximum for that bond, in Å.
void bond_cutoffs(VestromalRun& vrun, const std::vector<std::string>& elements, BondSlotLengths& dndx, double c, BondCounts& nnghb,
                  BondNeighbours& mndx) {
  auto& punc = vrun.punc;
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  const auto& ap = atom_indices.atom_pointer;
  const int nspe = atom_indices_types.nspe;
  const int last = nspe >= 1 ? ap.inequivalent(2, ap.species(3, nspe)) : 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    for (std::size_t j = i; j < elements.size(); ++j) {
      bool found = false;
      for (int w = 1; w <= last && !found; ++w) {
        if (punc.site_map(w) <= 0) continue;
        if (system.atoms(w).label.compare(0, 2, elements[i]) != 0) continue;
        for (int slot = 1; slot <= nnghb(w) && !found; ++slot) {
          if (system.atoms(mndx(w, slot)).label.compare(0, 2, elements[j]) != 0) continue;
          fortio::write(kOut, "1X,2(A2,2X),F6.3", elements[i], elements[j], dndx(w, slot) * c);
          found = true;
        }
      }
    }
  }
}

// The ANIS block of the MOLE section: each anisotropic site with its two axis lines, each line
// with its own two integers.
void anisotropic_block(VestromalRun& vrun) {
  auto& anisotropic_sites = vrun.anisotropic_sites;
  const AnisotropicSites& a = anisotropic_sites;
  line("A4", "ANIS");
  for (int s = 1; s <= a.nsites; ++s) {
    fortio::write(kOut, "A10", a.caxani(4, 1, s));
    for (int r = 1; r <= 2; ++r) {
      const std::string kind = a.caxani(6, r, s).substr(0, 4);
      if (kind == "LINE") {
        fortio::write(kOut, "A4,1X,A4,1X,A10,1X,A10,1X,I4", a.caxani(5, r, s), a.caxani(6, r, s), a.caxani(1, r, s),
                      a.caxani(2, r, s), a.axani(1, r, s));
      } else if (kind == "PLAN" || kind == "BIIN" || kind == "BIEX") {
        fortio::write(kOut, "2(A4,1X),2(A10,1X),I4,1X,A10,1X,I4", a.caxani(5, r, s), a.caxani(6, r, s),
                      a.caxani(1, r, s), a.caxani(2, r, s), a.axani(1, r, s), a.caxani(3, r, s), a.axani(2, r, s));
      }
    }
  }
  line("A4", "ENDS");
}

}  // namespace

void write_molx_block(VestromalRun& vrun, int unit) {
  auto& molx = vrun.molx;
  fortio::write(unit, "A4,1X,I3", "MOLX", molx.njspeca);
  std::string letter = "X";
  auto axis_letter = [&](int axis) {
    if (axis >= 1 && axis <= 3) letter = std::string(1, static_cast<char>('X' + axis - 1));
    return letter;
  };
  for (int m = 1; m <= molx.njspeca; ++m) {
    fortio::write(unit, "A1,1X,A4,1X,2(A10,1X),I4", axis_letter(molx.jaxis(1, m)), "LINE", molx.jspeca(1, m),
                  molx.jspeca(2, m), molx.jnb(1, m));
    // A linear molecule: its axis line, then the line LINE alone (KALMORT reads the axis first).
    if (ltrue(molx.jlinear(m))) {
      fortio::write(unit, "A4", "LINE");
      continue;
    }
    fortio::write(unit, "A1,1X,A5,1X,2(A10,1X),I4,1X,A10,1X,I4", axis_letter(molx.jaxis(2, m)), "PLANE",
                  molx.jspeca(4, m), molx.jspeca(5, m), molx.jnb(2, m), molx.jspeca(6, m), molx.jnb(3, m));
  }
}

void thbip(VestromalRun& vrun, int axes_flag, int ndefinitions, FTable<double, 3, 3>& vectors, BondSlotLengths& dndx, double c,
           BondCounts& nnghb, BondNeighbours& mndx, int nmol, int foreshorten, int custom,
           CustomTypes& custom_table) {
  auto& anisotropic_sites = vrun.anisotropic_sites;
  auto& csymrd = vrun.csymrd;
  auto& fdat_store = vrun.fdat_store;
  auto& neigh_tables = vrun.neigh_tables;
  auto& punc = vrun.punc;
  auto& static_common2 = vrun.static_common2;
  auto& polarizabilities = vrun.polarizabilities;
  auto& system = vrun.system;
  (void)ndefinitions;  // the MOLX block counts the entries the axes built
  const bool axes = ltrue(axes_flag);
  const bool damping = ltrue(polarizabilities.isdind) || ltrue(polarizabilities.isddmp);
  if (axes && damping && nmol > kMaxAxisMolecules) {
    fatal(vrun.cact, R"(/," Error - DIND and DDMP take at most 40 molecules; this cell has",I6,/)", nmol);
    fortio::stop(fortio::kFatal);
  }
  const bool fore = ltrue(foreshorten);
  const bool reduced = ltrue(csymrd);

  line("A4", "TITL");
  const int n = fdat_store.text_length();
  const std::string text = fdat_store.chars(kFdatText, n);
  for (int k = 0; k < n; k += kTitleLine) fortio::write(kOut, "A", text.substr(static_cast<std::size_t>(k), kTitleLine));
  line("A4", "ENDS");
  line("A8", "SCAL 1.0");
  if (fore) line("A8", "EXTN 0.1");
  // Z of the primitive cell, as KALMORT takes it from the interface file: the directive file
  // then gives every energy per mole on its own, also when it is run without SYMM.
  const int z = fdat_store.cicsd(kFdatZ) / shared::centring_factor(fdat_store.chicsd[kFdatSpaceGroup - 1]);
  if (z >= 1) fortio::write(kOut, "A5,I0", "ZVAL ", z);
  line("A4", "SYMM");
  line("A4", "CHGC");
  line("A57", "PRIN BASI 0 VARN 12 MOLE 1 BOND 2 TORS 2 MINI 2 GEOM 1");
  fortio::write(kOut, "A5,1X,2(F10.6,1X)", "CUTO ", c, kCutoff / c);
  fortio::write(kOut, "A5,1X,F10.6", "RDMA ", kCutoff / c);
  line("A4", "LATT");
  for (int k = 1; k <= 3; ++k) fortio::write(kOut, "10X,3(F17.13,2X)", vectors(1, k), vectors(2, k), vectors(3, k));

  const int natoms = system.natoms;
  WrittenSites sites;
  sites.qq.resize(kMultipoleComponents, natoms);
  sites.jlimit.resize(natoms);
  sites.aalphas.resize(kPolarisabilityValues, natoms);
  punc.site_map.fill(0);
  BasisTypes types;
  const std::vector<int> walk = basis_walk(vrun);
  line("A4", "BASI");
  basis_pass(vrun, walk, fore, types, sites);
  if (reduced && nmol > 0 && ltrue(punc.multipoles_read)) {
    write_subgroup_sites(vrun, kSubgroupMultipoleUnit, sites, false, nmol, c);
  }
  line("A4", "ENDS");

  if (ltrue(punc.polarisabilities_read)) {
    sites.jlimit.fill(0);
    sites.aalphas.fill(0.0);
    line("A4", "POLZ");
    polarisability_pass(vrun, kalmort_species_order(vrun, walk), fore, types, sites);
    if (reduced && nmol > 0) write_subgroup_sites(vrun, kSubgroupPolarisabilityUnit, sites, true, nmol, c);
    line("A4", "ENDS");
  }

  line("A12", "SPLI 2.0 4.0");
  line("A4", "POTE");
  line("A4", "SPEC");
  species_masses(vrun);
  line("A4", "ENDS");
  int have_file = shared::kFalse;
  getpot(vrun, have_file);
  std::vector<std::string> potential_types;  // label characters 1-4, first appearance
  for (const std::string& l : types.labels) {
    if (index_of(potential_types, l.substr(0, 4)) < 0) potential_types.push_back(l.substr(0, 4));
  }
  const auto missing = pair_blocks(vrun, potential_types, ltrue(have_file));
  line("A4", "ENDS");

  line("A4", "MOLE");
  line("A4", "NFXP");
  line("A9", "CUTM 20.0");
  line("A7", "NBUR 20");
  line("A4", "NNCU");
  bond_cutoffs(vrun, types.elements, dndx, c, nnghb, mndx);
  line("A4", "ENDS");

  // A crystal of single ions has no molecule to give axes to: it can be relaxed without a
  // molecular definition file.
  const bool calculation = axes || (nmol == 0 && system.natoms > 0);
  if (!axes) {
    line("A4", "ENDS");
  } else {
    if (reduced) {
      write_molx_block(vrun, kNewDefinitionUnit);
      fortio::write(kNewDefinitionUnit, "A4", "ENDS");
    }
    write_molx_block(vrun, kOut);
    if (anisotropic_sites.nsites > 0) anisotropic_block(vrun);
    line("A4", "ENDS");
    if (ltrue(polarizabilities.isdind)) {
      for (int m = 1; m <= nmol; ++m) {
        fortio::write(kOut, R"("DIND",2X,I8,F14.6)", m, polarizabilities.mol_equiv_fdamp(m));
      }
    }
    if (ltrue(polarizabilities.isddmp)) {
      for (int m = 1; m <= nmol; ++m) {
        fortio::write(kOut, R"("DDMP",2X,I8,F14.6)", m, polarizabilities.mol_equiv_damping(m));
      }
    }
  }
  if (calculation) {
    line("A9", "STAR VARN");
    line("A4", "CONP");
    if (reduced) {
      line("A6", "SEIG 1");
    } else {
      line("A4", "NOPR");
    }
    line("A9", "MAXI 1000");
    line("A8", "MAXD 0.5");
    line("A4", "STAR");
    line("A4", "STOP");
  }

  if (ltrue(custom)) write_custom_labels(vrun, custom_table);
  report_missing_potentials(vrun, missing);
  if (!calculation && nmol > 0) {
    // Rigid molecules are turned by their local axes: without them KALMORT cannot relax the
    // crystal, and the directive file stops after its MOLE section.
    const NeighTables& neigh = neigh_tables;
    tell(vrun.cact, R"(/," The directive file ",A," holds no calculation: its",I5," molecules need local axes.",/,)"
         R"(" Give a molecular definition file (",A,".mols) naming the atoms of each molecule's",)"
         R"(" axes, and run VESTROMAL again",/)",
         neigh.file, nmol, static_common2.root.substr(0, static_cast<std::size_t>(std::max(neigh.root_length, 0))));
  }
}

}  // namespace vestromal
