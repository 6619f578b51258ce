#!/usr/bin/python3
"""Generates the emoji catalogue from the Unicode emoji data and the CLDR
English annotations.

Inputs:
  --emoji-test    emoji-test.txt: the entries, their order, groups and names
  --emoji-data    emoji-data.txt: the code points with the Emoji property
  --annotations   CLDR annotations (en.xml), more than once allowed
                  (annotations and annotationsDerived)
  --cldr-dtd      CLDR ldml.dtd, for the CLDR version
  --expect-emoji-version, --expect-cldr-version: the pinned data versions;
                  other data stops the build

Outputs (into --out-dir):
  emoji_catalogue.txt  the catalogue as data, one entry per line:
                       sequence TAB name TAB category TAB subgroup TAB keywords
                       (keywords separated by "|"), after a header line
                       "quelt-emoji TAB emoji version TAB count"
  emoji_catalogue.qrc  a resource collection holding it
  EmojiGenerated.h     the pinned versions, the entry count and the ranges of
                       code points with the Emoji property

The catalogue keeps the fully-qualified entries of every group but
"Component", and leaves out the skin-tone variants: a picker shows each
emoji once. Any problem stops the build with "<file>: <problem>".
"""

import argparse
import html
import os
import re
import sys

CATEGORIES = (
    'Smileys & Emotion', 'People & Body', 'Animals & Nature', 'Food & Drink',
    'Travel & Places', 'Activities', 'Objects', 'Symbols', 'Flags',
)
SKIN_TONES = range(0x1F3FB, 0x1F400)
VS16 = 0xFE0F


class DataError(Exception):
    pass


def fail(path, problem):
    raise DataError(f'{os.path.basename(path)}: {problem}')


def read_lines(path):
    try:
        with open(path, encoding='utf-8') as f:
            return f.read().splitlines()
    except OSError as e:
        fail(path, f'cannot read ({e.strerror})')


def header_version(path, lines):
    for line in lines[:20]:
        m = re.match(r'^# (?:Version:|Used with Emoji Version) (\d+\.\d+)\b', line)
        if m:
            return m.group(1)
    fail(path, 'no version line')


def parse_emoji_test(path):
    lines = read_lines(path)
    version = header_version(path, lines)
    group = None
    subgroup = None
    entries = []
    for number, line in enumerate(lines, 1):
        if line.startswith('# group:'):
            group = line.split(':', 1)[1].strip()
            if group != 'Component' and group not in CATEGORIES:
                fail(path, f'line {number}: unknown group "{group}"')
            continue
        if line.startswith('# subgroup:'):
            subgroup = line.split(':', 1)[1].strip()
            continue
        if not line.strip() or line.startswith('#'):
            continue
        m = re.match(r'^([0-9A-F ]+?)\s*;\s*([a-z-]+)\s*#\s*\S+\s+E\d+\.\d+\s+(.+)$', line)
        if not m:
            fail(path, f'line {number}: unreadable entry')
        if group is None or subgroup is None:
            fail(path, f'line {number}: entry outside a group')
        status = m.group(2)
        if status != 'fully-qualified' or group == 'Component':
            continue
        code_points = [int(c, 16) for c in m.group(1).split()]
        if any(c in SKIN_TONES for c in code_points):
            continue
        name = m.group(3).strip()
        for field in (name, subgroup):
            if '\t' in field or '|' in field:
                fail(path, f'line {number}: a field holds a separator')
        entries.append({
            'sequence': ''.join(chr(c) for c in code_points),
            'name': name,
            'category': CATEGORIES.index(group),
            'subgroup': subgroup,
        })
    if not entries:
        fail(path, 'no entries')
    return version, entries


def parse_emoji_property(path):
    lines = read_lines(path)
    ranges = []
    for number, line in enumerate(lines, 1):
        body = line.split('#', 1)[0].strip()
        if not body:
            continue
        fields = [f.strip() for f in body.split(';')]
        if len(fields) != 2:
            fail(path, f'line {number}: unreadable')
        if fields[1] != 'Emoji':
            continue
        first, _, last = fields[0].partition('..')
        ranges.append((int(first, 16), int(last or first, 16)))
    if not ranges:
        fail(path, 'no code point with the Emoji property')
    ranges.sort()
    merged = []
    for first, last in ranges:
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return header_version(path, lines), merged


def parse_annotations(paths):
    """Keywords per sequence, without variation selectors in the key."""
    keywords = {}
    pattern = re.compile(r'<annotation cp="([^"]+)"(?: type="([a-z]+)")?>([^<]*)</annotation>')
    for path in paths:
        for line in read_lines(path):
            m = pattern.search(line)
            if not m or m.group(2):
                continue
            cp = html.unescape(m.group(1)).replace(chr(VS16), '')
            words = [w.strip() for w in html.unescape(m.group(3)).split('|') if w.strip()]
            keywords.setdefault(cp, words)
    return keywords


def cldr_version(path):
    for line in read_lines(path):
        m = re.search(r'cldrVersion CDATA #FIXED "([^"]+)"', line)
        if m:
            return m.group(1)
    fail(path, 'no CLDR version')


def short_name(name):
    return re.sub(r'[^0-9a-z]+', '_', name.lower()).strip('_')


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--emoji-test', required=True)
    parser.add_argument('--emoji-data', required=True)
    parser.add_argument('--annotations', action='append', required=True)
    parser.add_argument('--cldr-dtd', required=True)
    parser.add_argument('--expect-emoji-version', required=True)
    parser.add_argument('--expect-cldr-version', required=True)
    parser.add_argument('--out-dir', required=True)
    args = parser.parse_args(argv)
    try:
        version, entries = parse_emoji_test(args.emoji_test)
        if version != args.expect_emoji_version:
            fail(args.emoji_test, f'emoji data {version}, expected {args.expect_emoji_version}')
        property_version, ranges = parse_emoji_property(args.emoji_data)
        if property_version != version:
            fail(args.emoji_data, f'emoji data {property_version} beside emoji test data {version}')
        cldr = cldr_version(args.cldr_dtd)
        if cldr != args.expect_cldr_version:
            fail(args.cldr_dtd, f'CLDR {cldr}, expected {args.expect_cldr_version}')
        keywords = parse_annotations(args.annotations)
    except DataError as e:
        print(f'emojigen: {e}', file=sys.stderr)
        return 1

    lines = [f'quelt-emoji\t{version}\t{len(entries)}']
    for e in entries:
        words = [short_name(e['name'])]
        for w in keywords.get(e['sequence'].replace(chr(VS16), ''), []):
            if '\t' not in w and '|' not in w and w not in words:
                words.append(w)
        lines.append('\t'.join((e['sequence'], e['name'], str(e['category']), e['subgroup'], '|'.join(words))))

    os.makedirs(args.out_dir, exist_ok=True)
    write(os.path.join(args.out_dir, 'emoji_catalogue.txt'), '\n'.join(lines) + '\n')
    write(os.path.join(args.out_dir, 'emoji_catalogue.qrc'),
          '<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/quelt_emoji">\n'
          '  <file>emoji_catalogue.txt</file>\n</qresource>\n</RCC>\n')
    range_text = ',\n'.join(f'    {{0x{a:X}, 0x{b:X}}}' for a, b in ranges)
    write(os.path.join(args.out_dir, 'EmojiGenerated.h'), f'''// Generated by tools/emojigen from the Unicode emoji data; do not edit.
#pragma once

#include <array>
#include <cstdint>

namespace quelt::emoji::generated {{

inline constexpr const char *kEmojiVersion = "{version}";
inline constexpr const char *kCldrVersion = "{cldr}";
inline constexpr int kEntryCount = {len(entries)};

struct CodePointRange {{
    char32_t first;
    char32_t last;
}};

// The code points with the Emoji property, merged into ascending ranges.
inline constexpr std::array<CodePointRange, {len(ranges)}> kEmojiProperty{{{{
{range_text}
}}}};

}} // namespace quelt::emoji::generated
''')
    return 0


def write(path, text):
    # Only a changed output is rewritten, so an unchanged catalogue rebuilds nothing.
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
