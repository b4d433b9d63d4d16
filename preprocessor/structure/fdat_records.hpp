// preprocessor/structure/fdat_records.hpp — the FDAT record store brought up to date with the
// structure as VESTROMAL holds it (header, cell for a SHELX structure, operators of the current
// group in the conventional cell, one atom entry per inequivalent atom), and the FDAT records
// written back from the store.
#pragma once

namespace vestromal {

struct VestromalRun;

// Rewrites the FDAT record store from the current state: format choice 1 an FDAT structure,
// 2 a SHELX structure (the header, reference code and cell are supplied first), 3 a structure
// after a symmetry reduction. Reads the group (`symmf`, `symmi`), the frame (`latice`,
// `lattis`), the centring (`clatt`, `latcen`), the species and cell atoms. The reported
// distances of an FDAT file are no longer listed (their atom numbers follow the file's order). A
// group whose operators with their centring copies exceed the store's 48 records stops the run.
void shxtfd(VestromalRun& vrun, int format_choice);

// Writes the store on UNIT as FDAT records: header, cell, text, symmetry operators, element
// entries, atoms, reported distances and connectivity, each as the header integers say.
void write_fdat_records(VestromalRun& vrun, int unit);

// The number of records write_fdat_records writes for the store as it stands.
int fdat_record_count(VestromalRun& vrun);

}  // namespace vestromal
