# The benchmark table, from the samples tools/bench-inside.sh wrote (one "what figure..." line each):
# medians, spreads and each figure against its goal.
#   awk -v exe=PATH -v wine=VERSION -f tools/bench-report.awk SAMPLES
function sorted(name, a,    n, i, j, t) {
    n = count[name]
    for (i = 1; i <= n; i++) a[i] = value[name, i]
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n
}
function median(name,    n, a) {
    n = sorted(name, a)
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
# The middle half of the samples, "low-high": how much the machine moved the figure.
function spread(name,    n, a) {
    n = sorted(name, a)
    return sprintf("%.0f-%.0f", a[int((n + 3) / 4)], a[int((3 * n + 3) / 4)])
}
# Stored as numbers: mawk would otherwise sort "745" after "1363".
function add(name, v) { value[name, ++count[name]] = v + 0 }
# A part that gave fewer samples than it was to (tools/bench-inside.sh writes "expect PART N") is no
# evidence either way: its goals read INCOMPLETE, never met or missed; a part or figure asked for and not
# measured at all reads NOT MEASURED, never as 0.
function short(part, n) { return expect[part] != "" && n < expect[part] }
function verdict(ok, part, n) {
    if (short(part, n)) return sprintf("INCOMPLETE (%d of %d runs)", n, expect[part])
    return ok ? "met" : "MISSED"
}
function notmeasured(part, what) {
    if (expect[part] != "") printf "%s: NOT MEASURED (0 of %d runs)\n", what, expect[part]
}
$1 == "expect"     { expect[$2] = $3 }
$1 == "tree-made"  { add("made", $2) }
$1 == "tree-ours"  { add("ours", $2); if ($3 != 0) left["ours"] += $3 }
$1 == "tree-before" { add("before", $2); if ($3 != 0) left["before"] += $3 }
$1 == "tree-rd"    { add("rd", $2); if ($3 != 0) left["rd"] += $3 }
$1 == "tree-against" { add("against", $2); if ($3 != 0) left["against"] += $3 }
$1 == "tree-chain" { add("chain", $2); add("chain opens", $4); if ($3 != 0) left["chain"] += $3 }
$1 == "against"    { againstrev = $2 }
$1 == "tree-againstchain" { add("against chain", $2); if ($3 != 0) left["against"] += $3 }
$1 == "tree-host"  { add("host", $2 / 1000) }
$1 == "tree-cmd"   { add("cmd", $2) }
$1 == "run"        { add("run", $2); add("pause", $3); add("own", $2 - $3) }
$1 == "stage"      { stage[++stages] = $2; stagems[$2] = $3 }
$1 == "startup"    { add($2, $3); if ($2 == "untsal.exe") u = $3; else add("pair " $2, u / $3) }
$1 == "size"       { size = $2 }
$1 == "size-section" { section[++sections] = $2; sectionsize[$2] = $3 }
END {
    ours = median("ours"); before = median("before"); rd = median("rd"); cmd = median("cmd"); host = median("host")
    rdwork = rd - cmd
    own = median("own")
    untsal = median("untsal.exe"); bare = median("bare_box.exe"); styled = median("bare_box_manifest.exe")
    pair = median("pair bare_box.exe"); styledpair = median("pair bare_box_manifest.exe")
    printf "untsal benchmarks: one sandboxed Wine prefix (Wine %s), medians\n\n", wine
    printf "%-58s %12s %8s %9s %s\n", "Measurement", "Figure", "Ratio", "Goal", "Result"
    # A run of some parts only (tools/bench.sh RUNS PART...) leaves the others out.
    if (count["ours"] > 0) {
        printf "Tree of %d entries (1,000 folders, 20,020 files; some hidden, read-only, system), %d runs\n", median("made"), count["ours"]
        printf "  %-56s %9.0f ms\n", "DeleteFolderFiles + RemoveFolderOrQueue (by handle)", ours
        printf "  %-56s %9.0f ms\n", "the same by the path walk it replaced", before
        printf "  %-56s %9.0f ms\n", "cmd /c rd /s /q (the whole command)", rd
        printf "  %-56s %9.0f ms\n", "  of which cmd starting and ending (cmd /c rem)", cmd
        printf "  %-56s %9.0f ms\n", "rm -rf of the same tree on the host (the floor)", host
        printf "  %-56s %12s %8.2f %9s %s\n", "ours / rd /s /q (rd: its own work, cmd start taken off)", "", ours / rdwork, "<= 0.30", verdict(ours / rdwork <= 0.3, "tree", count["ours"])
        printf "  %-56s %12s %8.2f\n", "ours / rd /s /q (the whole command)", "", ours / rd
        printf "  %-56s %12s %8.2f %9s %s\n", "ours / the path walk (runs side by side)", "", ours / before, "<= 1.20", verdict(ours / before <= 1.2, "tree", count["ours"])
        if (count["against"] > 0) {
            printf "  %-56s %9.0f ms\n", "the same by the walker of " againstrev, median("against")
            printf "  %-56s %12s %8.2f %9s %s\n", "ours / the walker of " againstrev " (side by side)", "", ours / median("against"), "<= 1.10", verdict(ours / median("against") <= 1.1, "tree", count["ours"])
        }
        if (count["chain"] > 0)
            printf "  %-56s %9.0f ms  (%d opens; middle half %s)\n", "a chain as deep as the walk goes (256 folders), one file", median("chain"), median("chain opens"), spread("chain")
        if (count["against chain"] > 0)
            printf "  %-56s %9.0f ms  (middle half %s)\n", "the same chain by the walker of " againstrev, median("against chain"), spread("against chain")
        printf "  %-56s %12s %8.1f\n", "ours / rm -rf", "", ours / host
        if (left["ours"] + left["before"] + left["rd"] + left["against"] + left["chain"] > 0) printf "  LEFT BEHIND: ours %d, path walk %d, rd %d, other walker %d, chain %d entries\n", left["ours"], left["before"], left["rd"], left["against"], left["chain"]
    } else notmeasured("tree", "Tree removal")
    if (count["own"] > 0) {
        printf "Whole run with nothing installed, %d runs (each a fresh process)\n", count["own"]
        printf "  %-56s %9.0f ms\n", "RunRemoval, start to blue text", median("run")
        printf "  %-56s %9.0f ms\n", "fixed pause (one: after the window walk), as measured", median("pause")
        printf "  %-56s %9.1f ms %8s %9s %s\n", "the program's own work", own, "", "<= 100 ms", verdict(own <= 100, "run", count["own"])
        printf "  where it goes (one run, stage by stage):"
        for (i = 1; i <= stages; i++) printf " %s %.1f;", stage[i], stagems[stage[i]]
        printf "\n"
    } else notmeasured("run", "Whole run with nothing installed")
    if (count["untsal.exe"] > 0) {
        printf "Start-up to the confirmation box, %d runs of each, in turn\n", count["untsal.exe"]
        printf "  %-56s %9.0f ms  (middle half %s)\n", "untsal.exe", untsal, spread("untsal.exe")
        printf "  %-56s %9.0f ms  (middle half %s)\n", "bare box, with the program's manifest (the same box)", styled, spread("bare_box_manifest.exe")
        printf "  %-56s %9.0f ms  (middle half %s)\n", "bare box, without a manifest", bare, spread("bare_box.exe")
        printf "  %-56s %12s %8.2f %9s %s\n", "untsal / bare box with the manifest (runs side by side)", "", styledpair, "<= 1.20", verdict(styledpair <= 1.2, "startup", count["pair bare_box_manifest.exe"])
        printf "  %-56s %12s %8.2f %9s %s\n", "untsal / bare box without a manifest (runs side by side)", "", pair, "<= 1.20", verdict(pair <= 1.2, "startup", count["pair bare_box.exe"])
    } else notmeasured("startup", "Start-up to the confirmation box")
    printf "Size of the shipped 32-bit program, %s\n", exe
    if (size + 0 > 0)
        printf "  %-56s %12s %8s %9s %s\n", sprintf("%d bytes", size), sprintf("%.1f KiB", size / 1024), "", "<= 240 KB", verdict(size <= 240000)
    else
        printf "  %-56s %12s %8s %9s %s\n", "the file", "", "", "<= 240 KB", "NOT MEASURED (no such file)"
    # Its parts as objdump gives them, before the file's 512-byte alignment of each section.
    if (sections > 0)
        for (i = 1; i <= sections; i++)
            printf "    %-54s %12s\n", "section " section[i], sprintf("%d bytes", sectionsize[section[i]])
    else
        printf "    %-54s %12s\n", "by section", "NOT MEASURED (no objdump output)"
}