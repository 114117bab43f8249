function Main: Currency;
var d: Double; c: Currency;
begin
  d := 2.345;
  c := Kwota(12) + Suma([1, 2, 3]);
  Result := Zaokraglij(d, 0.01, 2, False) * c - 1.5e3 / 3;
  repeat d := d * 2 until d > 100;
  while not (d < 0) do begin d := d - 33; Tekst(1) := d; end;
end;
