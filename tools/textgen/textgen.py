#!/usr/bin/python3
"""Generates the text accessor and the compiled message catalogs.

Input: the English catalog (the reference for keys, kinds and arguments) and
any number of other catalogs, each a JSON object:

    {
      "@@locale": "de",
      "close": "Schließen",
      "leave_group": "Gruppe {0} verlassen?",
      "room_group_members_count": {
        "plural": {"zero": "...", "one": "...", "other": "{0} ..."},
        "before": "", "after": ""
      }
    }

Only the English catalog may declare arguments ("@key": {"args": ["name",
"count:int"]}); a message without a declaration takes as many text arguments
as its English text uses. {0}..{3} insert arguments, {@name} a text setting
that the application supplies at run time.

Outputs (into --out-dir):
  S.h, S.cpp          the C++ accessor `S` (with --accessor)
  Texts.h, Texts.cpp  the QML singleton `Texts` (with --accessor)
  <function>.qrc      a resource collection of the catalogs, one compact data
                      file per language under <function>/
  <function>.cpp      the factory function that reads a language's data once

Any problem in a catalog stops the build with "<file>: <key>: <problem>".
"""

import argparse
import json
import os
import re
import sys

KEY_RE = re.compile(r'^[a-z][A-Za-z0-9]*(_[A-Za-z0-9]+)*$')
LOCALE_RE = re.compile(r'^[a-z]{2,3}$')
CATEGORIES = ('zero', 'one', 'few', 'many', 'other')
MAX_ARGS = 4
CPP_RESERVED = set((
    'alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t '
    'char32_t class compl concept const consteval constexpr constinit const_cast continue co_await '
    'co_return co_yield decltype default delete do double dynamic_cast else enum explicit export '
    'extern false float for friend goto if inline int long mutable namespace new noexcept not '
    'not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires '
    'return short signed sizeof static static_assert static_cast struct switch template this '
    'thread_local throw true try typedef typeid typename union unsigned using virtual void volatile '
    'wchar_t while xor xor_eq signals slots emit foreach forever').split())


class CatalogError(Exception):
    pass


def fail(path, key, problem):
    where = os.path.basename(path)
    raise CatalogError(f'{where}: {key}: {problem}' if key else f'{where}: {problem}')


def cpp_name(key):
    """The C++ and QML member name of a key; keys that are C++ words get a trailing underscore."""
    return key + '_' if key in CPP_RESERVED else key


# --- parsing -----------------------------------------------------------------

def parse_template(path, key, text):
    """Splits a text into pieces: ('t', literal), ('a', index) and ('s', setting)."""
    if not isinstance(text, str):
        fail(path, key, f'expected a text, found {type(text).__name__}')
    pieces = []
    pos = 0
    literal = ''
    for m in re.finditer(r'\{([^{}]*)\}|[{}]', text):
        literal += text[pos:m.start()]
        pos = m.end()
        token = m.group(1)
        if token is None:
            fail(path, key, f'unbalanced brace at offset {m.start()} in {text!r}')
        if re.fullmatch(r'[0-9]', token):
            index = int(token)
            if index >= MAX_ARGS:
                fail(path, key, f'argument {{{index}}} is beyond the fourth argument')
            if literal:
                pieces.append(('t', literal))
                literal = ''
            pieces.append(('a', index))
        elif re.fullmatch(r'@[a-z][a-z0-9_]*', token):
            if literal:
                pieces.append(('t', literal))
                literal = ''
            pieces.append(('s', token[1:]))
        else:
            fail(path, key, f'unknown placeholder {{{token}}} in {text!r}')
    literal += text[pos:]
    if literal:
        pieces.append(('t', literal))
    return pieces


def used_args(pieces):
    return {v for kind, v in pieces if kind == 'a'}


def parse_message(path, key, value):
    """Returns a message dict: kind 'text' (pieces) or 'plural' (before, forms, after)."""
    if isinstance(value, str):
        pieces = parse_template(path, key, value)
        return {'kind': 'text', 'pieces': pieces, 'args': used_args(pieces)}
    if isinstance(value, dict):
        unknown = set(value) - {'plural', 'before', 'after'}
        if unknown:
            fail(path, key, f'unknown fields {sorted(unknown)} in a plural message')
        forms = value.get('plural')
        if not isinstance(forms, dict):
            fail(path, key, 'a plural message needs a "plural" object with its forms')
        bad = set(forms) - set(CATEGORIES)
        if bad:
            fail(path, key, f'unknown plural forms {sorted(bad)} (allowed: {", ".join(CATEGORIES)})')
        if 'other' not in forms:
            fail(path, key, 'a plural message needs an "other" form')
        parsed = {cat: parse_template(path, key, forms[cat]) for cat in CATEGORIES if cat in forms}
        before = parse_template(path, key, value.get('before', ''))
        after = parse_template(path, key, value.get('after', ''))
        args = set()
        for pieces in list(parsed.values()) + [before, after]:
            args |= used_args(pieces)
        if args - {0}:
            fail(path, key, 'a plural message takes only its count, {0}')
        return {'kind': 'plural', 'forms': parsed, 'before': before, 'after': after, 'args': {0}}
    fail(path, key, f'expected a text or a plural object, found {type(value).__name__}')


def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                raise CatalogError(f'{os.path.basename(path)}: {k}: the key appears twice')
            seen[k] = v
        return seen
    try:
        with open(path, encoding='utf-8') as f:
            data = json.load(f, object_pairs_hook=no_duplicates)
    except OSError as e:
        raise CatalogError(f'{os.path.basename(path)}: cannot read the catalog: {e.strerror}')
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        raise CatalogError(f'{os.path.basename(path)}: malformed catalog: {e}')
    if not isinstance(data, dict):
        raise CatalogError(f'{os.path.basename(path)}: malformed catalog: the top level must be an object')
    return data


def parse_args_decl(path, key, decl, used):
    if not isinstance(decl, dict) or set(decl) != {'args'} or not isinstance(decl['args'], list):
        fail(path, key, 'an argument declaration must be {"args": ["name", "count:int", ...]}')
    args = []
    for item in decl['args']:
        m = re.fullmatch(r'([a-z][A-Za-z0-9]*)(?::(int|text))?', item) if isinstance(item, str) else None
        if not m:
            fail(path, key, f'bad argument declaration {item!r}')
        args.append((m.group(1), m.group(2) or 'text'))
    names = [n for n, _ in args]
    if len(set(names)) != len(names):
        fail(path, key, 'argument names repeat')
    if len(args) > MAX_ARGS:
        fail(path, key, f'more than {MAX_ARGS} arguments')
    if used != set(range(len(args))):
        fail(path, key, f'declares {len(args)} arguments but the text uses {fmt_args(used)}')
    return args


def fmt_args(indices):
    return ', '.join(f'{{{i}}}' for i in sorted(indices)) or 'none'


def load_catalog(path, english=None):
    data = load_json(path)
    locale = data.pop('@@locale', None)
    if not isinstance(locale, str) or not LOCALE_RE.match(locale):
        fail(path, '@@locale', 'every catalog names its language code under "@@locale"')
    decls = {k[1:]: data.pop(k) for k in [k for k in data if k.startswith('@')]}
    messages = {}
    for key, value in data.items():
        if not KEY_RE.match(key):
            fail(path, key, 'a key is lower-case words joined by "_"')
        if english is not None and key not in english['messages']:
            fail(path, key, 'the key is missing from the English catalog')
        messages[key] = parse_message(path, key, value)
    if english is not None and decls:
        fail(path, '@' + sorted(decls)[0], 'argument declarations belong in the English catalog only')
    for key in decls:
        if key not in messages:
            fail(path, '@' + key, 'declares arguments for a key the catalog does not have')
    args = {}
    if english is None:
        for key, msg in messages.items():
            if msg['kind'] == 'plural':
                decl = decls.get(key, {'args': ['count:int']})
                parsed = parse_args_decl(path, key, decl, {0})
                if parsed[0][1] != 'int':
                    fail(path, key, 'the count of a plural message is an int argument')
                args[key] = parsed
            elif key in decls:
                args[key] = parse_args_decl(path, key, decls[key], msg['args'])
            else:
                if msg['args'] != set(range(len(msg['args']))):
                    fail(path, key, f'uses {fmt_args(msg["args"])}; arguments must be numbered from {{0}} without gaps')
                args[key] = [(f'arg{i}', 'text') for i in range(len(msg['args']))]
    else:
        for key, msg in messages.items():
            ref = english['messages'][key]
            if msg['kind'] != ref['kind']:
                want = 'a plural message' if ref['kind'] == 'plural' else 'a text'
                fail(path, key, f'the English catalog has {want} here')
            if msg['args'] != ref['args']:
                fail(path, key, f'uses {fmt_args(msg["args"])} where the English text uses {fmt_args(ref["args"])}')
    return {'path': path, 'locale': locale, 'messages': messages, 'args': args}


# --- C++ output ---------------------------------------------------------------

def cpp_string(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\t':
            out.append('\\t')
        elif ch == '?':
            out.append('\\?')  # no trigraphs
        elif code < 0x20:
            out.append(f'\\x{code:02x}')
        elif code < 0x80:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append(f'\\u{code:04x}')
        else:
            out.append(f'\\U{code:08x}')
    return 'QStringLiteral("' + ''.join(out) + '")'


def data_form(pieces):
    """A form as data: a string is fixed text, a number an argument's position,
    {"@": name} a text setting."""
    items = []
    for kind, value in pieces:
        if kind == 't':
            items.append(value)
        elif kind == 'a':
            items.append(value)
        else:
            items.append({'@': value})
    return items


def data_message(key, msg, arg_count):
    """One catalog entry as data: ["t", key, argument count, form] for a text,
    ["p", key, before, [zero, one, few, many, other], after] for a plural
    message (a missing form is null)."""
    if msg['kind'] == 'text':
        return ['t', key, arg_count, data_form(msg['pieces'])]
    forms = [data_form(msg['forms'][c]) if c in msg['forms'] else None for c in CATEGORIES]
    return ['p', key, data_form(msg['before']), forms, data_form(msg['after'])]


def cpp_default_expr(pieces, arg_exprs):
    """A C++ expression that builds the English text with the arguments inserted."""
    parts = []
    has_setting = False
    for kind, value in pieces:
        if kind == 't':
            parts.append(cpp_string(value))
        elif kind == 'a':
            parts.append(arg_exprs[value])
        else:
            has_setting = True
            parts.append(cpp_string('{@' + value + '}'))
    expr = ' + '.join(parts) if parts else 'QString()'
    if len(parts) == 1 and parts[0] in arg_exprs:
        expr = f'QString({expr})'
    if has_setting:
        expr = f'texts::Intl::withSettings({expr})'
    return expr


def write_output(path, content):
    # Always rewritten: the build compares the outputs' times with the catalogs'.
    with open(path, 'w', encoding='utf-8') as f:
        f.write(content)


HEADER_NOTE = '// Generated by tools/textgen/textgen.py from the message catalogs; do not edit.\n'


def generate_catalogs(catalogs, function, out_dir):
    """Writes each catalog as a compact data file, a resource collection that
    lists them, and a small factory that reads a language's file on its first
    request."""
    english_args = catalogs['en_args']
    data_dir = os.path.join(out_dir, function)
    os.makedirs(data_dir, exist_ok=True)
    qrc = ['<!DOCTYPE RCC><RCC version="1.0">', f'<qresource prefix="/quelt/texts/{function}">']
    for cat in catalogs['list']:
        loc = cat['locale']
        entries = [data_message(key, cat['messages'][key], len(english_args[key]))
                   for key in sorted(cat['messages'])]  # code-unit order, as every catalog lists its keys
        document = {'locale': loc, 'messages': entries}
        write_output(os.path.join(data_dir, loc + '.json'),
                     json.dumps(document, ensure_ascii=False, separators=(',', ':')) + '\n')
        qrc.append(f'    <file alias="{loc}">{function}/{loc}.json</file>')
    qrc += ['</qresource>', '</RCC>', '']
    write_output(os.path.join(out_dir, function + '.qrc'), '\n'.join(qrc))

    lines = [HEADER_NOTE, '#include "CatalogData.h"', '#include "MessageLookup.h"', '',
             '#include <QString>', '#include <QtGlobal>', '', '#include <memory>', '',
             '// The catalogs\' resource collection is linked in from a static library: its',
             '// registration is called once, explicitly, before the first read.',
             f'static void registerCatalogResources_{function}()', '{',
             f'    static const bool registered = [] {{', f'        Q_INIT_RESOURCE({function});',
             '        return true;', '    }();', '    Q_UNUSED(registered);', '}', '',
             'namespace quelt::texts {', '',
             '// The catalog of a language code, read from its data on the first request and kept.',
             f'std::shared_ptr<const MessageLookup> {function}(const QString &localeName)', '{',
             f'    registerCatalogResources_{function}();']
    for cat in catalogs['list']:
        loc = cat['locale']
        lines.append(f'    if (localeName == QLatin1String("{loc}")) {{')
        lines.append('        static const std::shared_ptr<const MessageLookup> catalog =')
        lines.append(f'            readCatalogResource(QStringLiteral(":/quelt/texts/{function}/{loc}"));')
        lines.append('        return catalog;')
        lines.append('    }')
    lines += ['    return nullptr;', '}', '', '} // namespace quelt::texts', '']
    write_output(os.path.join(out_dir, function + '.cpp'), '\n'.join(lines))


def param_decl(args):
    out = []
    for name, kind in args:
        out.append(f'qint64 {name}' if kind == 'int' else f'const QString &{name}')
    return ', '.join(out)


def arg_text_exprs(args):
    return [f'QString::number({n})' if k == 'int' else n for n, k in args]


def generate_accessor(english, out_dir):
    msgs = english['messages']
    args = english['args']
    keys = sorted(msgs)
    simple = [k for k in keys if not args[k]]
    with_args = [k for k in keys if args[k]]

    # S.h
    h = [HEADER_NOTE, '#pragma once', '', '#include <QString>', '', 'namespace quelt {', '',
         '// The application\'s texts, one member per key, in the language of the current',
         '// default locale. Each member carries its English text, shown whenever the',
         '// current catalog has no entry for the key. Arguments are inserted as plain',
         '// text (numbers as digits without grouping).',
         'class S {', 'public:',
         '    // Loads the catalog of a locale (e.g. "de", "de_AT") and makes it the',
         '    // default locale of every later lookup; completes before it returns.',
         '    static S load(const QString &locale);', '']
    for k in simple:
        h.append(f'    QString {cpp_name(k)}() const;')
    h.append('')
    for k in with_args:
        h.append(f'    QString {cpp_name(k)}({param_decl(args[k])}) const;')
    h += ['};', '', '} // namespace quelt', '']
    write_output(os.path.join(out_dir, 'S.h'), '\n'.join(h))

    # S.cpp
    c = [HEADER_NOTE, '#include "S.h"', '', '#include "Intl.h"', '#include "MessagesAll.h"', '',
         '#include <QVariantList>', '', 'namespace quelt {', '',
         'S S::load(const QString &locale)', '{', '    texts::loadLocale(locale);', '    return S();', '}', '']
    for k in keys:
        msg = msgs[k]
        a = args[k]
        names = [n for n, _ in a]
        variants = '{' + ', '.join(f'QVariant({n})' for n in names) + '}' if names else 'QVariantList()'
        c.append(f'QString S::{cpp_name(k)}({param_decl(a)}) const')
        c.append('{')
        if msg['kind'] == 'plural':
            forms = ', '.join(
                (cpp_default_expr(msg['forms'][cat], ['QString::number(' + names[0] + ')'])
                 if cat in msg['forms'] else 'QString()') for cat in CATEGORIES)
            has = ', '.join('true' if cat in msg['forms'] else 'false' for cat in CATEGORIES)
            before = cpp_default_expr(msg['before'], [])
            after = cpp_default_expr(msg['after'], [])
            c.append(f'    const QString part = texts::Intl::plural({names[0]}, {{{forms}}}, {{{has}}});')
            c.append(f'    return texts::Intl::message({before} + part + {after}, {cpp_string(k)}, {variants});')
        else:
            default = cpp_default_expr(msg['pieces'], arg_text_exprs(a))
            c.append(f'    return texts::Intl::message({default}, {cpp_string(k)}, {variants});')
        c.append('}')
        c.append('')
    c += ['} // namespace quelt', '']
    write_output(os.path.join(out_dir, 'S.cpp'), '\n'.join(c))

    # Texts.h (QML singleton)
    th = [HEADER_NOTE, '#pragma once', '', '#include <QObject>', '#include <QString>',
          '#include <QtQml/qqmlregistration.h>', '', 'class QQmlEngine;', 'class QJSEngine;', '',
          'namespace quelt {', '',
          '// The texts for QML (singleton "Texts"): one notifying property per plain text',
          '// and one method per text with arguments. Every property notifies when the',
          '// language changes, so bound texts re-render in place. A method call in a',
          '// binding is re-evaluated when it goes through "tr", which notifies too:',
          '//     text: Texts.tr.leave_group(model.name)',
          '// Arguments (names, room titles) go in as they are: show such texts with',
          '// textFormat: Text.PlainText so that no outside text is read as markup.',
          'class Texts : public QObject {', '    Q_OBJECT', '    QML_NAMED_ELEMENT(Texts)', '    QML_SINGLETON',
          '    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged FINAL)',
          '    Q_PROPERTY(quelt::Texts *tr READ tr NOTIFY languageChanged FINAL)']
    for k in simple:
        th.append(f'    Q_PROPERTY(QString {cpp_name(k)} READ read_{k} NOTIFY languageChanged FINAL)')
    th += ['', 'public:', '    explicit Texts(QObject *parent = nullptr);',
           '    static Texts *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);', '',
           '    // The current default locale name, e.g. "en" or "de_AT".',
           '    QString localeName() const;', '    Texts *tr() { return this; }', '']
    for k in simple:
        th.append(f'    QString read_{k}() const;')
    th.append('')
    for k in with_args:
        th.append(f'    Q_INVOKABLE QString {cpp_name(k)}({param_decl(args[k])}) const;')
    th += ['', 'signals:', '    void languageChanged();', '};', '', '} // namespace quelt', '']
    write_output(os.path.join(out_dir, 'Texts.h'), '\n'.join(th))

    tc = [HEADER_NOTE, '#include "Texts.h"', '', '#include "Intl.h"', '#include "S.h"', '',
          'namespace quelt {', '',
          'Texts::Texts(QObject *parent) : QObject(parent)', '{',
          '    connect(texts::Intl::notifier(), &texts::IntlNotifier::defaultLocaleChanged, this,',
          '            &Texts::languageChanged);', '}', '',
          'Texts *Texts::create(QQmlEngine *, QJSEngine *)', '{', '    return new Texts();', '}', '',
          'QString Texts::localeName() const', '{', '    return texts::Intl::defaultLocale();', '}', '']
    for k in simple:
        tc.append(f'QString Texts::read_{k}() const {{ return S().{cpp_name(k)}(); }}')
    for k in with_args:
        names = ', '.join(n for n, _ in args[k])
        tc.append(f'QString Texts::{cpp_name(k)}({param_decl(args[k])}) const {{ return S().{cpp_name(k)}({names}); }}')
    tc += ['', '} // namespace quelt', '']
    write_output(os.path.join(out_dir, 'Texts.cpp'), '\n'.join(tc))


def generate_probes(english, out_dir):
    """A table that calls every accessor member, for tests that compare its
    result with the catalogs: text arguments come from a list, counts are one
    number."""
    args = english['args']
    lines = [HEADER_NOTE, '#include "AccessorProbes.h"', '', 'namespace quelt::test {', '',
             'const std::vector<AccessorProbe> &accessorProbes()', '{',
             '    static const std::vector<AccessorProbe> probes = {']
    for k in sorted(english['messages']):
        a = args[k]
        call_args = []
        ti = 0
        for name, kind in a:
            if kind == 'int':
                call_args.append('n')
            else:
                call_args.append(f't.value({ti})')
                ti += 1
        plural = 'true' if english['messages'][k]['kind'] == 'plural' else 'false'
        lines.append(f'        {{{cpp_string(k)}, {len(a)}, {plural}, [](const S &s, const QStringList &t, qint64 n) {{ '
                     f'Q_UNUSED(t); Q_UNUSED(n); return s.{cpp_name(k)}({", ".join(call_args)}); }}}},')
    lines += ['    };', '    return probes;', '}', '', '} // namespace quelt::test', '']
    write_output(os.path.join(out_dir, 'AccessorProbes.cpp'), '\n'.join(lines))


def main(argv):
    p = argparse.ArgumentParser(description='Generates the text accessor and the compiled catalogs.')
    p.add_argument('--english', required=True, help='the English catalog (the reference)')
    p.add_argument('--catalog', action='append', default=[], help='another catalog')
    p.add_argument('--out-dir', required=True)
    p.add_argument('--accessor', action='store_true', help='also write S and Texts')
    p.add_argument('--function', default='generatedCatalog', help='name of the catalog factory')
    p.add_argument('--probes', action='store_true', help='write a table calling every accessor member')
    p.add_argument('--without-english', action='store_true', help='leave English out of the factory')
    opts = p.parse_args(argv)
    try:
        english = load_catalog(opts.english)
        if english['locale'] != 'en':
            fail(opts.english, '@@locale', 'the reference catalog must be English ("en")')
        others = []
        seen = {'en'} if not opts.without_english else set()
        for path in opts.catalog:
            cat = load_catalog(path, english)
            if cat['locale'] in seen or (cat['locale'] == 'en'):
                fail(path, '@@locale', f'a second catalog for "{cat["locale"]}"')
            seen.add(cat['locale'])
            others.append(cat)
    except CatalogError as e:
        print(f'textgen: error: {e}', file=sys.stderr)
        return 1
    os.makedirs(opts.out_dir, exist_ok=True)
    catalogs = {'en_args': english['args'],
                'list': ([] if opts.without_english else [english]) + others}
    generate_catalogs(catalogs, opts.function, opts.out_dir)
    if opts.accessor:
        generate_accessor(english, opts.out_dir)
    if opts.probes:
        generate_probes(english, opts.out_dir)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
