#!/usr/bin/env python3
"""The manual's tools: section coverage, runnable examples, links, and the HTML rendering.

The pages and their order come from docs/README.md; the exports from src/core/exports.table and
their declarations from include/vorn.h.

  pages                          print the pages in reading order (for CMake)
  check-sections                 every export has exactly one section, declared as in vorn.h, with
                                 its Arguments, Result and State and an example that calls it
  run-examples --page PAGE ...   run every `vorn` block of a page, each in its own process:
      --library LIB --bin DIR --fixtures DIR --plugin-ext EXT --work DIR [--jobs N] [--docs DIR]
      -- RUNNER...
  render OUT                     the HTML manual in OUT (pandoc), with contents and export index
  check-links [--html OUT]       internal links of the Markdown and, rendered into OUT, of the HTML

A page of the list that does not exist yet is skipped by run-examples (exit code 77); its
sections are reported as missing, and that fails only once every page of the list exists.
"""
import argparse
import concurrent.futures
import html
import html.parser
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
sys.path.insert(0, str(ROOT / "tools"))
import gen_exports  # noqa: E402  (the one reader of the export table)

SKIPPED = 77
EXAMPLE_SECONDS = 120  # an example takes well under a second; one that hangs fails on its own
EXPORT_NAME = re.compile(r"VORN_[A-Za-z0-9]+_\w+")


# ---- reading pages -------------------------------------------------------------------------

def page_list():
    """Pages in reading order, with their descriptions, from the table of docs/README.md."""
    pages = []
    for line in (DOCS / "README.md").read_text().splitlines():
        m = re.match(r"\|\s*`([a-z0-9-]+\.md)`\s*\|\s*(.*?)\s*\|\s*$", line)
        if m:
            pages.append((m.group(1), m.group(2)))
    if not pages:
        sys.exit("docs/README.md: no page table found")
    return pages


class Block:
    def __init__(self, info, start, lines):
        self.info, self.start, self.lines = info, start, lines  # start: line of the opening fence


class Page:
    """A Markdown page split into headings, fenced blocks and the other lines."""

    def __init__(self, name, folder=DOCS):
        self.name = name
        self.path = folder / name
        self.text = self.path.read_text()
        self.headings = []   # (level, text, line number, anchor)
        self.blocks = []     # Block, in order
        self.prose = []      # (line number, text) outside fenced blocks
        self._parse()

    def _parse(self):
        fence = None
        anchors = {}
        for number, line in enumerate(self.text.splitlines(), 1):
            if fence:
                close = re.match(r"^ {0,3}(`{3,}|~{3,})\s*$", line)
                if close and close.group(1)[0] == fence[0] and len(close.group(1)) >= len(fence):
                    fence = None
                else:
                    self.blocks[-1].lines.append(line)
                continue
            opening = re.match(r"^ {0,3}(`{3,}|~{3,})\s*([^`\s]*)", line)
            if opening:
                fence = opening.group(1)
                self.blocks.append(Block(opening.group(2), number, []))
                continue
            self.prose.append((number, line))
            heading = re.match(r"^(#{1,6})\s+(.*?)\s*#*\s*$", line)
            if heading:
                text = heading.group(2)
                base = slug(text)
                count = anchors.get(base, 0)
                anchors[base] = count + 1
                self.headings.append((len(heading.group(1)), text, number, base if count == 0 else f"{base}-{count}"))

    def title(self):
        return next((t for level, t, _, _ in self.headings if level == 1), self.name)

    def anchors(self):
        return {a for _, _, _, a in self.headings}

    def sections(self):
        """(name, heading line, first c block or None, blocks, prose) for every `## VORN_...` heading."""
        out = []
        level2 = [(t, n) for level, t, n, _ in self.headings if level == 2]
        for index, (text, number) in enumerate(level2):
            if not text.startswith("VORN_"):
                continue
            end = level2[index + 1][1] if index + 1 < len(level2) else 1 << 30
            blocks = [b for b in self.blocks if number < b.start < end]
            first_c = next((b for b in blocks if b.info == "c"), None)
            prose = "\n".join(line for n, line in self.prose if number < n < end)
            out.append((text, number, first_c, blocks, prose))
        return out


def slug(text):
    """The anchor of a heading, as GitHub and pandoc's gfm reader make it."""
    text = re.sub(r"`|\*\*|\*", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def existing_pages():
    return [Page(name) for name, _ in page_list() if (DOCS / name).exists()]


# ---- sections ------------------------------------------------------------------------------

def declarations():
    """Each export's line in include/vorn.h."""
    found = {}
    for line in (ROOT / "include/vorn.h").read_text().splitlines():
        m = re.search(r"\b(VORN_\w+)\(", line)
        if m and not line.startswith("/*"):
            found[m.group(1)] = line.strip()
    return found


def check_sections(_args):
    exports = gen_exports.read_exports()
    declared = declarations()
    listed = [name for name, _ in page_list()]
    pages = existing_pages()
    missing_pages = [name for name in listed if not (DOCS / name).exists()]
    errors = []
    where = {}
    for page in pages:
        for name, number, first_c, blocks, prose in page.sections():
            place = f"docs/{page.name}:{number}"
            if name not in declared:
                errors.append(f"{place}: {name} is no export of the table (the heading is the name alone)")
                continue
            if name in where:
                errors.append(f"{place}: second section for {name} (first at {where[name]})")
                continue
            where[name] = place
            if first_c is None:
                errors.append(f"{place}: {name} has no ```c declaration")
            elif "\n".join(first_c.lines).strip() != declared[name]:
                errors.append(f"{place}: the declaration of {name} differs from include/vorn.h:\n"
                              f"    page:   {' '.join(first_c.lines).strip()}\n    header: {declared[name]}")
            examples = [b for b in blocks if b.info in ("vorn", "vorn-skip")]
            if not any(name + "(" in line for b in examples for line in b.lines):
                errors.append(f"{place}: {name} has no example that calls it (a ```vorn block)")
            for part in ("**Arguments**", "**Result**", "**State**"):
                if part not in prose:
                    errors.append(f"{place}: {name} has no {part} paragraph")
    missing = [e.name for e in exports if e.name not in where]
    for message in errors:
        print(message)
    print(f"{len(where)} of {len(exports)} exports have a section")
    if missing:
        print("no section yet for: " + " ".join(missing))
    if missing_pages:
        print("pages not written yet: " + " ".join(missing_pages))
    if errors:
        return 1
    if missing and not missing_pages:
        print("every page exists: each export needs its section")
        return 1
    return 0


# ---- examples ------------------------------------------------------------------------------

def call_lines_without_result(block):
    """Call lines of an example that show no result (each must carry = , ~ or -> $name)."""
    bad = []
    for offset, line in enumerate(block.lines, 1):
        text = line.strip()
        if not text or text[0] in "#>@":
            continue
        bare = re.sub(r'"(\\.|[^"\\])*"', '""', text)
        if not re.search(r"\)\s*(=|~|->)", bare):
            bad.append(block.start + offset)
    return bad


def run_examples(args):
    folder = pathlib.Path(args.docs)
    if not (folder / args.page).exists():
        print(f"docs/{args.page} is not written yet: no examples to run")
        return SKIPPED
    page = Page(args.page, folder)
    examples = [b for b in page.blocks if b.info == "vorn"]
    work = pathlib.Path(args.work).resolve() / args.page.removesuffix(".md")
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    version = (ROOT / "VERSION").read_text().strip() if (ROOT / "VERSION").exists() else ""
    failures = []
    for block in examples:
        for number in call_lines_without_result(block):
            failures.append(f"docs/{page.name}:{number}: a call in an example must show its result (= , ~ or -> $name)")

    def run(index, block):
        folder = work / f"example-{index}"
        output = folder / "output"
        output.mkdir(parents=True)
        script = folder / "example.vsc"
        script.write_text("\n".join(block.lines) + "\n")
        # The sample output plug-in writes into the example's folder too.
        env = dict(os.environ, FIXTURES=args.fixtures, PLUGIN_EXT=args.plugin_ext, OUTPUT=str(output),
                   OUT_WAVFILE_PATH=str(output / "out_wavfile.wav"), VORN_VERSION=version)
        try:
            done = subprocess.run(args.runner + ["--check", args.library, str(script)], cwd=args.bin, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                  timeout=EXAMPLE_SECONDS)
        except subprocess.TimeoutExpired:
            return -1, f"no answer within {EXAMPLE_SECONDS} s: the example hangs"
        # The runner names lines of the script; name those of the page instead.
        text = re.sub(re.escape(str(script)) + r":(\d+)",
                      lambda m: f"docs/{page.name}:{block.start + int(m.group(1))}", done.stdout.replace("\r", ""))
        return done.returncode, text

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda pair: run(*pair), enumerate(examples, 1)))
    for block, (code, text) in zip(examples, results):
        if code != 0:
            failures.append(f"docs/{page.name}:{block.start}: example failed (exit code {code}):\n" + text.rstrip())
    for message in failures:
        print(message)
    print(f"docs/{page.name}: {len(examples) - sum(1 for c, _ in results if c)} of {len(examples)} examples passed")
    return 1 if failures else 0


# ---- links ---------------------------------------------------------------------------------

LINK = re.compile(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")


def markdown_links(page):
    for number, line in page.prose:
        for m in LINK.finditer(re.sub(r"`[^`]*`", "", line)):
            yield number, m.group(1)


def check_markdown_links(pages, listed):
    by_name = {p.name: p for p in pages}
    errors, pending = [], []
    for page in pages:
        for number, target in markdown_links(page):
            if re.match(r"[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            place = f"docs/{page.name}:{number}: {target}"
            if file and file not in listed:
                errors.append(f"{place}: links go to pages of the manual only")
            elif file and file not in by_name:
                pending.append(f"{place}: the page is not written yet")
            elif anchor and anchor not in by_name[file or page.name].anchors():
                errors.append(f"{place}: no heading with that anchor")
    return errors, pending


class HtmlLinks(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.hrefs = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag in ("a", "link") and attrs.get("href"):
            self.hrefs.append(attrs["href"])


def check_html_links(out, unwritten):
    """Errors and the links to pages not written yet (`unwritten`: their HTML names)."""
    parsed = {}
    for path in sorted(out.glob("*.html")):
        parser = HtmlLinks()
        parser.feed(path.read_text())
        parsed[path.name] = parser
    errors, pending = [], []
    for name, parser in parsed.items():
        for href in parser.hrefs:
            if re.match(r"[a-z]+:", href):
                continue
            file, _, anchor = href.partition("#")
            file = file or name
            if file in unwritten:
                pending.append(f"{out.name}/{name}: {href}: the page is not written yet")
            elif file not in parsed:
                if not (out / file).is_file():
                    errors.append(f"{out.name}/{name}: {href}: no such file")
            elif anchor and anchor not in parsed[file].ids:
                errors.append(f"{out.name}/{name}: {href}: no such anchor")
    return errors, pending


def check_links(args):
    listed = [name for name, _ in page_list()]
    pages = existing_pages()
    errors, pending = check_markdown_links(pages, listed)
    links = sum(1 for p in pages for _ in markdown_links(p))
    print(f"Markdown: {links} links on {len(pages)} pages")
    if args.html:
        out = pathlib.Path(args.html)
        render_to(out)
        unwritten = {name[:-3] + ".html" for name in listed if not (DOCS / name).exists()}
        html_errors, html_pending = check_html_links(out, unwritten)
        errors += html_errors
        pending += html_pending
        print(f"HTML: {len(list(out.glob('*.html')))} files in {out}")
    for message in pending:
        print(message)
    for message in errors:
        print(message)
    if pending and len(pages) == len(listed):
        return 1
    return 1 if errors else 0


# ---- rendering -----------------------------------------------------------------------------

def pandoc(markdown_text):
    if shutil.which("pandoc") is None:
        sys.exit("pandoc is missing: tools/install-deps.sh manual installs it")
    done = subprocess.run(["pandoc", "-f", "gfm", "-t", "html5", "--wrap=none"], input=markdown_text,
                          stdout=subprocess.PIPE, text=True, check=True)
    return done.stdout


def html_links_to_pages(body, titles):
    """Links to pages go to their HTML; a link that shows a page's file name shows its title."""
    def fix(m):
        file, anchor, text = m.group(1), m.group(2) or "", m.group(3)
        if file not in titles:
            return m.group(0)
        if text in (file, f"<code>{file}</code>") and not anchor:
            text = html.escape(titles[file])
        return f'<a href="{file[:-3]}.html{anchor}">{text}</a>'
    return re.sub(r'<a href="([a-z0-9-]+\.md)(#[^"]*)?">(.*?)</a>', fix, body)


def mark_example_lines(body):
    """In examples, set comments, stand-in commands and engine-call lines apart from the calls."""
    def line(text):
        raw = html.unescape(text)
        stripped = raw.lstrip()
        if stripped.startswith("#"):
            return f'<span class="comment">{text}</span>'
        if stripped.startswith("@"):
            return f'<span class="command">{text}</span>'
        if stripped.startswith(">"):
            return f'<span class="journal">{text}</span>'
        bare = re.sub(r'"(\\.|[^"\\])*"', lambda m: "x" * len(m.group(0)), raw)
        cut = bare.find("#")
        if cut < 0:
            return text
        return f'{html.escape(raw[:cut], quote=False)}<span class="comment">{html.escape(raw[cut:], quote=False)}</span>'

    def block(m):
        return m.group(1) + "\n".join(line(t) for t in m.group(2).split("\n")) + m.group(3)
    return re.sub(r'(<pre class="vorn(?:-skip)?"><code>)(.*?)(</code></pre>)', block, body, flags=re.S)


def template(title, nav, body, footer):
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{html.escape(title)} - VORN manual</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<nav class="side">
<p class="manual"><a href="index.html">VORN manual</a></p>
{nav}
</nav>
<main>
{body}
{footer}
</main>
</body>
</html>
"""


def render_to(out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.html"):
        old.unlink()
    shutil.copyfile(ROOT / "tools/manual.css", out / "style.css")
    pages = existing_pages()
    titles = {p.name: p.title() for p in pages}
    exports = gen_exports.read_exports()
    section_page = {section[0]: p.name for p in pages for section in p.sections()}

    def page_nav(current):
        items = []
        for p in pages:
            here = ' class="here"' if p.name == current else ""
            items.append(f'<li{here}><a href="{p.name[:-3]}.html">{html.escape(titles[p.name])}</a>')
            if p.name == current:
                subs = [f'<li><a href="#{a}">{html.escape(re.sub(r"`", "", t))}</a></li>'
                        for level, t, _, a in p.headings if level == 2]
                if subs:
                    items.append('<ul class="sections">' + "".join(subs) + "</ul>")
            items.append("</li>")
        return '<ul class="pages">' + "".join(items) + "</ul>"

    for index, p in enumerate(pages):
        body = mark_example_lines(html_links_to_pages(pandoc(p.text), titles))
        links = []
        if index > 0:
            links.append(f'<a href="{pages[index - 1].name[:-3]}.html">&larr; {html.escape(titles[pages[index - 1].name])}</a>')
        links.append('<a href="index.html">Contents</a>')
        if index + 1 < len(pages):
            links.append(f'<a href="{pages[index + 1].name[:-3]}.html">{html.escape(titles[pages[index + 1].name])} &rarr;</a>')
        footer = '<footer class="pager">' + " ".join(links) + "</footer>"
        (out / (p.name[:-3] + ".html")).write_text(template(titles[p.name], page_nav(p.name), body, footer))

    contents = [f'<li><a href="{p.name[:-3]}.html">{html.escape(titles[p.name])}</a></li>' for p in pages]
    rows = []
    for e in sorted(exports, key=lambda e: e.name.lower()):
        target = section_page.get(e.name)
        cell = (f'<a href="{target[:-3]}.html#{slug(e.name)}"><code>{e.name}</code></a>' if target
                else f"<code>{e.name}</code>")
        rows.append(f"<tr><td>{cell}</td><td>{e.family}</td><td>{html.escape(e.summary)}</td></tr>")
    body = f"""<h1 id="vorn-manual">VORN manual</h1>
<p>The reference of <code>VORN.dll</code>: what each of its {len(exports)} exports takes, does and returns,
with examples that the tests run on every build.</p>
<h2 id="contents">Contents</h2>
<ol class="contents">{''.join(contents)}</ol>
<p>The <a href="exports.html">export table</a> gives every export's arguments, result kind and
failure results on one page.</p>
<h2 id="index-of-exports">Index of exports</h2>
<table class="index"><thead><tr><th>export</th><th>family</th><th>what it does</th></tr></thead>
<tbody>{''.join(rows)}</tbody></table>"""
    (out / "index.html").write_text(template("Contents", page_nav(None), body, ""))
    write_export_table(out, exports, section_page, page_nav(None))
    return len(pages)


def write_export_table(out, exports, section_page, nav):
    """exports.html: the table of docs/exports.md, each export linked to its section."""
    def cell(e):
        target = section_page.get(e.name)
        name = f"<code>{e.name}</code>"
        return f'<a href="{target[:-3]}.html#{slug(e.name)}">{name}</a>' if target else name

    rows = []
    for e in exports:
        args = ", ".join(f"{html.escape(n)} ({gen_exports.KIND_WORD[k]})" for n, k in e.args) or "none"
        failure = " or ".join(f"<code>{html.escape(v)}</code>" for v in e.failure) or "none"
        rows.append(f"<tr><td>{cell(e)}</td><td>{args}</td><td>{gen_exports.KIND_WORD[e.result]}</td>"
                    f"<td>{html.escape(e.summary)}</td><td>{failure}</td></tr>")
    body = f"""<h1 id="vorn-dll-exports">VORN.dll exports</h1>
<p>Every export is cdecl; a real is a 64-bit double, a string a pointer to zero-terminated 8-bit
text. The text of a string result belongs to the library and keeps until that export is called
again.</p>
<p>The failure column lists the results a call gives when it fails, is refused or finds nothing
(<code>null</code> is a null string). Such a result can also be an ordinary answer, a count of 0
for instance; "none" means that no result tells a failure. The same table is in
<code>exports.tsv</code> and <code>exports.json</code> of the release bundle.</p>
<table class="index"><thead><tr><th>export</th><th>arguments</th><th>result</th><th>what it does</th>
<th>failure</th></tr></thead>
<tbody>{''.join(rows)}</tbody></table>"""
    (out / "exports.html").write_text(template("Exports", nav, body, '<footer class="pager"><a href="index.html">Contents</a></footer>'))


def render(args):
    count = render_to(args.out)
    print(f"{count} pages and the index rendered to {args.out}")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    sub.add_parser("pages")
    sub.add_parser("check-sections")
    run = sub.add_parser("run-examples")
    run.add_argument("--page", required=True)
    run.add_argument("--library", required=True)
    run.add_argument("--bin", required=True)
    run.add_argument("--fixtures", required=True)
    run.add_argument("--plugin-ext", required=True)
    run.add_argument("--work", required=True)
    run.add_argument("--jobs", type=int, default=4)
    run.add_argument("--docs", default=str(DOCS), help="the folder of the page (default: docs)")
    run.add_argument("runner", nargs="+")
    rend = sub.add_parser("render")
    rend.add_argument("out")
    links = sub.add_parser("check-links")
    links.add_argument("--html")
    a = p.parse_args()
    if a.command == "pages":
        print(";".join(name for name, _ in page_list()))
        return 0
    return {"check-sections": check_sections, "run-examples": run_examples, "render": render,
            "check-links": check_links}[a.command](a)


if __name__ == "__main__":
    sys.exit(main())
