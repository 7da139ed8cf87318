/* Boost.Serialization marks its singletons __declspec(dllexport) whatever the
   link (to keep linkers from dropping them), so every program that reads a
   catalogue would export them. An executable exports nothing: the export
   section is discarded before the linker's own placement sees it, and with it
   goes the export directory. */
SECTIONS
{
  /DISCARD/ : { *(.edata) }
}
INSERT BEFORE .edata;
