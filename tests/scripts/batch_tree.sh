# Sourced by the batch scripts that stop or kill a batch while it runs.

# slow_tree SAMPLE DIR COUNT HOLE: COUNT sources in folders of a hundred
# under DIR that take a while each: SAMPLE, then a hole up to HOLE bytes
# that the conversion never reads but the source's digest takes in. Hard
# links of one file, so the tree costs nothing.
slow_tree() {
  python3 - "$@" <<'PY'
import os, sys
sample, root, count, hole = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
first = os.path.join(root, "first.bin")
os.makedirs(root)
with open(first, "wb") as f:
    f.write(open(sample, "rb").read())
    f.truncate(hole)
for i in range(count):
    folder = os.path.join(root, "site%d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    os.link(first, os.path.join(folder, "S%d.DEF" % i))
PY
}

# launch COMMAND...: COMMAND in the background, $! its process; a signal
# that comes before it starts never runs the sourcing script's clean-up.
launch() { (trap - EXIT; exec "$@") & }
