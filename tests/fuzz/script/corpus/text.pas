function Main: String;
var a: array[1..3] of String;
begin
  a[1] := 'ala'; a[2] := 'ma'; a[3] := 'kota';
  Result := DajSlowa(a[1] + ' ' + a[2] + ' ' + a[3], [3, 1]) + Copy('abc', 2, 5) + LoadChar('0', '12', 5);
  case Length(Result) of
    1..5: Result := Result + '!';
    6, 7: Exit('x');
  else
    Result := UpperCase(Result);
  end;
end;
