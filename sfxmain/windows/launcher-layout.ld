/* Additions to the linker's own layout of the launcher.

   Boost.Serialization marks its singletons __declspec(dllexport) whatever the
   link (to keep linkers from dropping them), so every program that reads a
   catalogue would export them. An executable exports nothing: the export
   section is discarded before the linker's own placement sees it, and with it
   goes the export directory. */
SECTIONS
{
  /DISCARD/ : { *(.edata) }
}
INSERT BEFORE .edata;

/* The resources go last: sfxpack rebuilds the resource section of every
   container's launcher whole (the packed program's icon and version
   information), and a last section can change its size without moving any
   other. The relocations, which the linker would put after the resources,
   come before them; the loader finds them by their data directory. */
SECTIONS
{
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
}
INSERT BEFORE .rsrc;
