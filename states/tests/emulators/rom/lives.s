; A tiny NROM program for save-state tests: a frame counter that changes
; every frame, a lives counter at $0030 that starts at 3, and one effect at
; frame 120: lives becomes 9 and a flag at $0031 is set.
LIVES  = $0030
FLAG   = $0031
FRAME  = $0010      ; 16-bit frame counter, low byte first

.segment "HEADER"
  .byte "NES", $1A
  .byte 1           ; 16 KiB of program ROM
  .byte 1           ; 8 KiB of character ROM
  .byte $00, $00    ; mapper 0 (NROM), horizontal mirroring
  .res 8, 0

.segment "CODE"
reset:
  sei
  cld
  ldx #$FF
  txs
  lda #0
  sta $2000         ; no NMI while RAM is cleared
  sta $2001
  tax
clear:
  sta $0000,x
  sta $0100,x
  sta $0200,x
  sta $0300,x
  sta $0400,x
  sta $0500,x
  sta $0600,x
  sta $0700,x
  inx
  bne clear
  lda #3
  sta LIVES
  lda #$80
  sta $2000         ; NMI at every vertical blank
forever:
  jmp forever

nmi:
  pha
  inc FRAME
  bne :+
  inc FRAME+1
: lda FRAME+1
  bne done
  lda FRAME
  cmp #120
  bne done
  lda #9
  sta LIVES
  lda #$A5
  sta FLAG
done:
  pla
irq:
  rti

.segment "VECTORS"
  .word nmi, reset, irq

.segment "CHARS"
  .res 8192, 0
