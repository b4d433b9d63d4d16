#!/bin/sh
# Derives the two one-component files of thpp.ins (see ../structures/thpp_derived.txt); run from
# tests/data/gen.
set -e
cd ../structures
awk 'BEGIN{skip=0} /^PART/{next} /^C7b/{skip=2} skip>0{skip--; next} {print}' thpp.ins > thpp_part_resolved.ins
grep -v '^C3 ' thpp_part_resolved.ins > thpp_one_component.ins
