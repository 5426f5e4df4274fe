"""Makes the folder tree of the folder-scan benchmarks: four levels (1 + 10 + 100 + 400
folders), the files spread evenly, half of them spreadsheets, with a hidden folder, hidden files
and lock files among them. Usage: make_tree.py FOLDER FILES"""

import os
import sys

root, count = sys.argv[1], int(sys.argv[2])
folders = [root]
for a in range(10):
    fa = os.path.join(root, f"dept{a}")
    folders.append(fa)
    for b in range(10):
        fb = os.path.join(fa, ".cache" if a == b == 0 else f"year{2000 + b}")
        folders.append(fb)
        for c in range(4):
            folders.append(os.path.join(fb, f"q{c + 1}"))
for f in folders:
    os.makedirs(f, exist_ok=True)
exts = ["xls", "xlsx", "xlsm", "XLS", "txt", "doc", "pdf", "csv"]
for i in range(count):
    name = f"{'~$' if i % 97 == 0 else '.' if i % 89 == 0 else ''}file{i}.{exts[i % len(exts)]}"
    open(os.path.join(folders[i % len(folders)], name), "w").close()
