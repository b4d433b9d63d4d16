// tests/vestromal/interface_reader.hpp — a reader of fort.20 written for the tests, step for step
// as the file's reader is defined (the FDAT records, then twelve reads of the symmetry part),
// with its own fixed-column field reading: every value lands at the word its table is numbered
// by. It shares no code with either program, so comparing what it reads with the preprocessor's
// blocks checks the writer's layouts, orders and word numbers together.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace ifread {

// What the reader keeps, at the word numbers of the blocks that receive it.
struct Image {
  // FDAT records.
  std::string marker, refcode, space_group;
  std::map<int, int> cicsd;            // header 1..28, cell 29..51, operators from 52, element
                                       // counts from 628, coordinates from 648, the list at
                                       // 3648/3668/3688 + k, connectivity from 3708
  std::string text;                    // the text as read (the lengths are header 6..9)
  std::array<int, 22> txtrec{};        // 1..20 record lengths, 21 the record count
  std::vector<std::string> symbols;    // element symbols
  std::vector<std::string> labels;     // atom labels
  int records = 0;                     // records of the FDAT part

  // Symmetry part.
  int nspen = 0, n_inequiv = 0, natoms = 0;
  std::map<int, int> atom_pointer;     // species s at 3s-2..3s, atom i at 13500 + 4i - 3..
  std::map<int, int> in_cofm_ptr;      // words 1..3
  int n_inequiv_cofm = 0, ncofm = 0;
  std::map<int, int> e_cofm_ptr;       // word w of centre j at 4(j-1) + w
  int nielem = 0;
  std::map<int, int> elem_pointer;     // (e, c) at 114(c-1) + e
  std::vector<int> elem_cell;
  std::vector<double> latcen;          // 9 values, column by column
  std::vector<int> centre_molecules;
  std::map<int, int> symmi;            // words 27..247
  std::vector<int> symmf_list;         // the integer list after the operators
  std::vector<double> symmf_ops;       // 16 values per operator
  std::map<int, int> basrep;           // words 1..1964
  std::map<int, int> bassym;           // words 3203..3277
  std::vector<double> basxq_real;      // 9 + 36 + 9
  std::vector<int> basxq_int;          // 3 + 6 + 3 + 3 × nclass
  std::map<int, double> crrep;         // translations from 1, rotations from 20001,
                                       // matrices from 40001
  int lines_left = 0;                  // records after the last read
};

// Reads the file (the FDAT records and, with `symmetry`, the tables).
Image read_interface_file(const std::string& path, bool symmetry = true);

// Every value read compared with the preprocessor's blocks as they stand.
void expect_matches_preprocessor(const Image& image);

}  // namespace ifread
