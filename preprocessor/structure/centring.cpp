// preprocessor/structure/centring.cpp — primitive translations of the centred lattices.
#include "structure/centring.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

using Columns = std::array<std::array<int, 3>, 3>;

constexpr std::array<int, 3> kA{6, 0, 0};
constexpr std::array<int, 3> kB{0, 6, 0};
constexpr std::array<int, 3> kC{0, 0, 6};
constexpr std::array<int, 3> kBC{0, 3, 3};  // (b + c)/2
constexpr std::array<int, 3> kAC{3, 0, 3};  // (a + c)/2
constexpr std::array<int, 3> kAB{3, 3, 0};  // (a + b)/2

CentringChoice make(int type, Columns columns, std::array<int, 3> flags, int points,
                    std::string_view assumed_axis = {}) {
  CentringChoice c;
  c.type = type;
  c.columns = columns;
  c.flags = flags;
  c.points = points;
  c.assumed_axis = assumed_axis;
  return c;
}

}  // namespace

int centring_type(char letter) {
  const std::size_t k = kCentringLetters.find(letter);
  return k == std::string_view::npos ? 0 : static_cast<int>(k) + 1;
}

CentringChoice centring_choice(char letter, const std::array<bool, 3>& oblique) {
  const bool alpha = oblique[0];
  const bool beta = oblique[1];
  const bool gamma = oblique[2];
  switch (letter) {
    case 'P':
      return make(1, {kA, kB, kC}, {0, 0, 0}, 1);
    // The centred face holds the unique axis of a monoclinic cell. A cell with three right
    // angles has no unique axis to choose: any of the settings spans the same lattice, so the
    // first is taken without a word. Only an oblique angle between the edges of the centred
    // face (alpha for A, beta for B, gamma for C) leaves the unique axis to an assumption,
    // which the reader reports.
    case 'A':
      if (beta) return make(2, {kA, kB, kBC}, {0, 0, 1}, 2);
      if (gamma) return make(2, {kA, kBC, kC}, {0, 1, 0}, 2);
      return make(2, {kA, kB, kBC}, {0, 0, 1}, 2, alpha ? "b" : "");
    case 'B':
      if (alpha) return make(3, {kA, kB, kAC}, {0, 0, 1}, 2);
      if (gamma) return make(3, {kAC, kB, kC}, {1, 0, 0}, 2);
      return make(3, {kA, kB, kAC}, {0, 0, 1}, 2, beta ? "a" : "");
    case 'C':
      if (alpha) return make(4, {kA, kAB, kC}, {0, 1, 0}, 2);
      if (beta) return make(4, {kAB, kB, kC}, {1, 0, 0}, 2);
      return make(4, {kAB, kB, kC}, {1, 0, 0}, 2, gamma ? "b" : "");
    case 'I':
      // Three right angles: the symmetric set of body diagonals; otherwise one body diagonal
      // beside the edges that keep the cell's oblique angle.
      if (!alpha && !beta && !gamma) return make(5, {{{-3, 3, 3}, {3, -3, 3}, {3, 3, -3}}}, {1, 0, 0}, 2);
      if (alpha) return make(5, {{kA, {3, 3, 3}, kC}}, {0, 1, 0}, 2);
      return make(5, {{{3, 3, 3}, kB, kC}}, {1, 0, 0}, 2);
    case 'F':
      return make(6, {kBC, kAC, kAB}, {1, 1, 1}, 4);
    case 'R':
      // Hexagonal setting, obverse: (2a+b+c)/3, (-a+b+c)/3, (-a-2b+c)/3.
      return make(7, {{{4, 2, 2}, {-2, 2, 2}, {-2, -4, 2}}}, {1, 1, 0}, 3);
    default:
      return CentringChoice{};
  }
}

void store_centring(VestromalRun& vrun, const CentringChoice& choice) {
  auto& clatt = vrun.clatt;
  clatt = CentringTable{};
  if (choice.type >= 1) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) {
        clatt.matrices(i, j, choice.type) = choice.columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
      }
    }
  }
  for (int j = 1; j <= 3; ++j) clatt.flags(j) = choice.flags[static_cast<std::size_t>(j - 1)];
  clatt.points = choice.points;
}

}  // namespace vestromal
