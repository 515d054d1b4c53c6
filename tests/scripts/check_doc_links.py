"""Every relative link of README.md and docs/*.md must reach a file, and a heading where it names
one. Prints each broken link; exits 1 when there is any."""
import pathlib
import re
import sys

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(```|~~~)")


def slug(heading):
    # The anchor a Markdown renderer gives a heading: lower case, punctuation dropped, blanks to '-'.
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(path):
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line.strip()):
            fenced = not fenced
            continue
        if not fenced:
            yield line


def anchors(path):
    seen = {}
    result = set()
    for line in prose_lines(path):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else f"{base}-{n}")
    return result


def broken_links(root):
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    faults = []
    for page in pages:
        for number, line in enumerate(prose_lines(page), 1):
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # an address, not a file of the tree
                file_part, _, anchor = target.partition("#")
                dest = (page.parent / file_part).resolve() if file_part else page
                where = f"{page.relative_to(root)}: ({target})"
                if not dest.exists():
                    faults.append(f"{where}: no file {file_part}")
                elif anchor:
                    if dest.suffix != ".md" or anchor not in anchors(dest):
                        faults.append(f"{where}: no heading #{anchor} in {dest.relative_to(root)}")
    return pages, faults


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    pages, faults = broken_links(root)
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages read, {len(faults)} broken links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
