#!/usr/bin/env bash
# copy_instance.sh SOURCE DEST: copies into DEST (a copied instance of
# tests/pnml/models, which holds its model.pnml) the formula files of
# UpperBounds, ReachabilityCardinality and ReachabilityFireability, each as
# long as the folder stays under 100 KB, with the blanks between elements
# and the descriptions left out (the same formulas), and the oracle's lines
# of the state space, the deadlock and each file copied.
set -eu
source=$1
dest=$2
instance=$(basename "$source")
limit=100000
mkdir -p "$dest/oracle"
cp "$source/oracle/$instance-SS.out" "$source/oracle/$instance-RD.out" "$dest/oracle/"
for entry in UpperBounds:UB ReachabilityCardinality:RC ReachabilityFireability:RF; do
  examination=${entry%%:*}
  tr -d '\n' <"$source/$examination.xml" | sed -e 's/>[[:space:]]*</></g' \
    -e 's|<description>[^<]*</description>||g' >"$dest/$examination.xml.new"
  echo >>"$dest/$examination.xml.new"
  used=$(cat "$dest"/*.pnml "$dest"/*.xml "$dest"/*.new "$dest"/oracle/* 2>/dev/null | wc -c)
  if [ "$used" -lt "$limit" ]; then
    mv "$dest/$examination.xml.new" "$dest/$examination.xml"
    cp "$source/oracle/$instance-${entry##*:}.out" "$dest/oracle/"
  else
    rm "$dest/$examination.xml.new"
  fi
done
