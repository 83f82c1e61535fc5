#!/usr/bin/env python3
"""The whole programs that README.md and docs/*.md show, kept true by the tests.

A fenced block whose info string is `cpp whole-program` or `c whole-program`
is a program of its own: it compiles against the public headers and runs on
the embedded engine, taking the path of a database to create as its first
argument. When the page's next fenced block is marked `text output`, it is
what the program must print.

    doc_examples.py extract OUTDIR PAGE...   writes OUTDIR/NAME.cpp or NAME.c
                                             (and NAME.expected), and prints
                                             one line NAME:LANGUAGE per program
    doc_examples.py run PROGRAM DATABASE [EXPECTED]
                                             removes DATABASE, runs PROGRAM on
                                             it, and compares what it prints
"""
import os
import re
import subprocess
import sys

FENCE = re.compile(r'^```\s*(.*?)\s*$')
SUFFIX = {'cpp': '.cpp', 'c': '.c'}


def blocks(path):
    """Each fenced block of a page: (line of its first code line, info, lines)."""
    with open(path, encoding='utf-8') as page:
        lines = page.read().split('\n')
    found = []
    index = 0
    while index < len(lines):
        match = FENCE.match(lines[index])
        if not match:
            index += 1
            continue
        info = match.group(1)
        end = index + 1
        while end < len(lines) and not FENCE.match(lines[end]):
            end += 1
        if end == len(lines):
            raise SystemExit('%s:%d: a fenced block that is never closed' % (path, index + 1))
        found.append((index + 2, info, lines[index + 1:end], end))
        index = end + 1
    return found


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as old:
            if old.read() == text:
                return
    with open(path, 'w', encoding='utf-8') as new:
        new.write(text)


def extract(outdir, pages):
    os.makedirs(outdir, exist_ok=True)
    root = os.path.commonpath([os.path.abspath(page) for page in pages])
    made = set()
    for page in pages:
        found = blocks(page)
        stem = os.path.splitext(os.path.basename(page))[0].lower()
        shown = os.path.relpath(os.path.abspath(page), root) if len(pages) > 1 else os.path.basename(page)
        count = 0
        for position, (first, info, code, end) in enumerate(found):
            words = info.split()
            if 'whole-program' not in words[1:]:
                continue
            language = words[0] if words else ''
            if language not in SUFFIX:
                raise SystemExit('%s:%d: a whole program in "%s": only cpp and c are built' %
                                 (page, first - 1, language))
            count += 1
            name = '%s_%d' % (stem.replace('-', '_'), count)
            source = ('/* Extracted from %s by tests/docs/doc_examples.py: edit it there. */\n'
                      '#line %d "%s"\n' % (shown, first, shown)) + '\n'.join(code) + '\n'
            write_if_changed(os.path.join(outdir, name + SUFFIX[language]), source)
            expected = os.path.join(outdir, name + '.expected')
            following = found[position + 1] if position + 1 < len(found) else None
            if following is not None and following[1].split() == ['text', 'output']:
                write_if_changed(expected, '\n'.join(following[2]) + '\n')
            elif os.path.exists(expected):
                os.remove(expected)
            made.add(name)
            print('%s:%s' % (name, language))
    for leftover in os.listdir(outdir):
        if os.path.splitext(leftover)[0] not in made:
            os.remove(os.path.join(outdir, leftover))


def run(program, database, expected=None):
    if os.path.exists(database):
        os.remove(database)
    try:
        done = subprocess.run([program, database], stdout=subprocess.PIPE, timeout=100)
    finally:
        if os.path.exists(database):
            os.remove(database)
    printed = done.stdout.decode('utf-8', 'replace')
    sys.stdout.write(printed)
    if done.returncode != 0:
        print('doc_examples: %s exited with %d' % (os.path.basename(program), done.returncode))
        return 1
    if expected is not None:
        with open(expected, encoding='utf-8') as wanted:
            text = wanted.read()
        if printed != text:
            print('doc_examples: %s printed other text than its page shows:\n%s' % (os.path.basename(program), text))
            return 1
    return 0


def main(arguments):
    if len(arguments) >= 2 and arguments[0] == 'extract':
        extract(arguments[1], arguments[2:])
        return 0
    if len(arguments) in (3, 4) and arguments[0] == 'run':
        return run(*arguments[1:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
