function Main: Integer;
var i, s: Integer;
begin
  s := 0;
  for i := 1 to 10 do
    if i mod 2 = 0 then s := s + i else continue;
  Result := s;
end;
