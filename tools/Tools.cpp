// The tools of the tools tab: each a plain class in this folder.
