// The product name of the stand-in library, in an ELF note (owner "Kolvex", type 1) that
// the program reads from the loaded library to tell it from the maker's: it must not add
// an export, since the library exports exactly the device library's 31 entry points.
// The Windows build carries the same name in its version resource (RUVLib.rc.in).
__asm__(
    ".pushsection .note.kolvex.product, \"a\", %note\n"
    ".balign 4\n"
    ".long 2f - 1f\n"  // n_namesz, with the terminating null
    ".long 4f - 3f\n"  // n_descsz, with the terminating null
    ".long 1\n"        // n_type: product name
    "1: .asciz \"Kolvex\"\n"
    "2: .balign 4\n"
    "3: .asciz \"Kolvex stand-in RUVLib\"\n"
    "4: .balign 4\n"
    ".popsection\n");
