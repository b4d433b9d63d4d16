// preprocessor/symmetry/multipole_file.hpp — the multipole file: distributed multipoles of the
// molecule sites as an outside multipole analysis writes them ("Rank" site records) or as
// VESTROMAL writes them for a reduced structure ("Limit" site records).
#pragma once

#include <string>
#include <vector>

namespace vestromal {

struct VestromalRun;

// Finds or asks for the multipole file and reads its sites into the multipole store. pufile
// receives the name (in a default-answer run the default name, <root>.dma beside the structure
// file, whether or not that file exists). A label given to two sites is refused, naming both
// lines. After a symmetry reduction the comment lines are copied into <root>.new.dma, which stays
// open for the directive file writer.
void getpun(VestromalRun& vrun, const std::string& root, int root_length, std::string& pufile);

// Every site of the multipole file read must carry the label (characters 1 to 10) of an atom of
// the crystal as first typed: a site that matches none (a mistyped label, a file made for
// another structure or typing scheme) would leave its atom with no moments and the cell with a
// charge, and is refused, naming every such site. Nothing is checked when no file was read.
//
// The converse: atoms that would get no site (zero moments) while the sites of the others carry
// charges may leave the cell charged, which no calculation can mean. When the written charges
// do not sum to zero over the cell and some labels have no site, the run is refused, naming the
// labels to add. Atoms without a site in a cell that stays neutral keep their warning.
void check_multipole_sites(VestromalRun& vrun, const std::string& pufile);

// The multipole site of cell atom w: the site carrying the label (characters 1-10) of its atom
// in the structure as first typed; failing that, for an inversion image, the site of its
// partner (same element and type, serial shifted by the number of asymmetric-unit atoms as
// first read), whose values are then mirrored. No site (0) when neither exists or the partner
// is itself an image.
struct SiteMatch {
  int site = 0;
  bool mirrored = false;
};
SiteMatch multipole_site(VestromalRun& vrun, int w);

// The labels (characters 1-10) a multipole file must name to give every cell atom a site, in
// cell order, each with the first cell atom that carries it: every label of the structure as
// first typed, less the inversion images whose partner label is among them (they take the
// partner's site, mirrored).
struct SiteLabel {
  std::string label;
  int atom = 0;
};
std::vector<SiteLabel> site_labels_needed(VestromalRun& vrun);

// Adds to the listing, after the table of inequivalent basis atoms, the labels a multipole file
// must name that the table does not show (copies of an atom related by symmetry inside one
// molecule take labels of their own), with their input names and molecules.
void list_further_site_labels(VestromalRun& vrun);

}  // namespace vestromal
