^XA
^FX A 50 x 30 mm label at 203 dpi: the registration packet as a QR code and as text, the unit's number, its identity.^FS
^CI28
^PW400
^LL240
^FO16,16^BQN,2,4^FDMA,{packet}^FS
^FO200,30^A0N,26,26^FB190,2,0,L^FD{packet}^FS
^FO200,100^A0N,24,24^FDNo. {number}^FS
^FO200,135^A0N,22,22^FB190,2,0,L^FD{identity}^FS
^FO200,200^A0N,18,18^FD{time}^FS
^XZ
