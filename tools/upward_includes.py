#!/usr/bin/env python3
"""Counts the #include lines inside editor/ that run upward against the order the editor's
libraries link in: kit < viewmodel < document < view < effecthost < tools < the application (shell)
< the program. Tests and test support are left out. -v lists each upward include.

    tools/upward_includes.py [-v] [checkout]
"""
import os
import re
import sys

ORDER = ['kit', 'viewmodel', 'document', 'view', 'effecthost', 'tools', 'shell', 'program']
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    parts = path.split('/')
    if len(parts) < 3 or parts[0] != 'editor' or 'tests' in parts or 'testing' in parts:
        return None
    if parts[1] == 'shell' and parts[2] == 'art':
        return None
    return parts[1] if parts[1] in ORDER else None


def main():
    args = [a for a in sys.argv[1:] if a != '-v']
    verbose = '-v' in sys.argv[1:]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    count, files, pairs = 0, set(), {}
    for folder, _, names in os.walk(os.path.join(root, 'editor')):
        for name in sorted(names):
            if not name.endswith(('.cpp', '.h')):
                continue
            rel = os.path.relpath(os.path.join(folder, name), root)
            source = layer(rel)
            if source is None:
                continue
            with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as text:
                for line in text:
                    found = INCLUDE.match(line)
                    if not found:
                        continue
                    target = found.group(1)
                    if not target.startswith('editor/'):
                        target = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                    to = layer(target)
                    if to is None or not os.path.exists(os.path.join(root, target)):
                        continue
                    if ORDER.index(to) > ORDER.index(source):
                        count += 1
                        files.add(rel)
                        pairs[(source, to)] = pairs.get((source, to), 0) + 1
                        if verbose:
                            print(f'{rel} -> {target}')
    print(f'upward includes: {count} in {len(files)} files')
    for (source, to), n in sorted(pairs.items(), key=lambda p: (ORDER.index(p[0][0]), ORDER.index(p[0][1]))):
        print(f'  {source:10s} -> {to:10s} {n}')


if __name__ == '__main__':
    main()
