/* A full script in the style of the built-in layout of an ARM executable:
   the same sections in the same order, for comparing a scripted link
   with the default one. */
ENTRY(_start)
SECTIONS
{
  PROVIDE (__executable_start = SEGMENT_START("text-segment", 0x8000));
  . = SEGMENT_START("text-segment", 0x8000) + SIZEOF_HEADERS;
  .interp         : { *(.interp) }
  .note.ABI-tag   : { *(.note.ABI-tag) }
  .note.zov.build-id : { *(.note.zov.build-id) }
  .hash           : { *(.hash) }
  .dynsym         : { *(.dynsym) }
  .dynstr         : { *(.dynstr) }
  .zov.version    : { *(.zov.version) }
  .zov.version_d  : { *(.zov.version_d) }
  .zov.version_r  : { *(.zov.version_r) }
  .rel.dyn        : { *(.rel.dyn) }
  .rel.plt        : { *(.rel.plt) }
  .init           : { KEEP (*(.init)) }
  .plt            : { *(.plt) }
  .text           :
  {
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.exit .text.exit.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text .stub .text.* .zov.linkonce.t.*)
  }
  .fini           : { KEEP (*(.fini)) }
  PROVIDE (__etext = .);
  PROVIDE (_etext = .);
  PROVIDE (etext = .);
  .rodata         : { *(.rodata .rodata.* .zov.linkonce.r.*) }
  .rodata1        : { *(.rodata1) }
  .ARM.extab      : { *(.ARM.extab* .zov.linkonce.armextab.*) }
  .ARM.exidx      : { *(.ARM.exidx* .zov.linkonce.armexidx.*) }
  .eh_frame_hdr   : { *(.eh_frame_hdr) }
  .eh_frame       : { KEEP (*(.eh_frame)) }
  . = ALIGN(0x1000) + (. & (0x1000 - 1));
  .tdata          : { *(.tdata .tdata.* .zov.linkonce.td.*) }
  .tbss           : { *(.tbss .tbss.* .zov.linkonce.tb.*) *(.tcommon) }
  .preinit_array  :
  {
    PROVIDE_HIDDEN (__preinit_array_start = .);
    KEEP (*(.preinit_array))
    PROVIDE_HIDDEN (__preinit_array_end = .);
  }
  .init_array     :
  {
    PROVIDE_HIDDEN (__init_array_start = .);
    KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP (*(.init_array .ctors))
    PROVIDE_HIDDEN (__init_array_end = .);
  }
  .fini_array     :
  {
    PROVIDE_HIDDEN (__fini_array_start = .);
    KEEP (*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))
    KEEP (*(.fini_array .dtors))
    PROVIDE_HIDDEN (__fini_array_end = .);
  }
  .data.rel.ro    : { *(.data.rel.ro.local* .zov.linkonce.d.rel.ro.local.*) *(.data.rel.ro .data.rel.ro.* .zov.linkonce.d.rel.ro.*) }
  .dynamic        : { *(.dynamic) }
  .data           : { *(.data .data.* .zov.linkonce.d.*) }
  .got            : { *(.got.plt) *(.got) }
  _edata = .; PROVIDE (edata = .);
  __bss_start = .;
  .bss            :
  {
    *(.dynbss)
    *(.bss .bss.* .zov.linkonce.b.*)
    *(COMMON)
  }
  _end = .; PROVIDE (end = .);
  .comment       0 : { *(.comment) }
  .debug_aranges  0 : { *(.debug_aranges) }
  .debug_info     0 : { *(.debug_info .zov.linkonce.wi.*) }
  .debug_abbrev   0 : { *(.debug_abbrev) }
  .debug_line     0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_frame    0 : { *(.debug_frame) }
  .debug_str      0 : { *(.debug_str) }
  .debug_loc      0 : { *(.debug_loc) }
  .debug_ranges   0 : { *(.debug_ranges) }
  .ARM.attributes 0 : { KEEP (*(.ARM.attributes)) }
}
